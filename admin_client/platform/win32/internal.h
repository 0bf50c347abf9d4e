// Shared between the Windows platform files; not for use above the layer.
#pragma once

#include <windows.h>

namespace talvane::platform::win32 {

// The entry routine by reason; DllMain (dll_entry.cpp) and the TLS
// callback (static_entry.cpp) both hand their notifications to it.
BOOL on_entry(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The fault guard's per-thread slot and vectored handler, made at process
// attach and released at process detach.
bool install_fault_guard();
void remove_fault_guard();

// Defined by each entry file. The shared files refer to it so that taking
// them from a static library takes the entry file along.
void entry_anchor();

}  // namespace talvane::platform::win32
