// Shared between the POSIX platform files; not for use above the layer.
#pragma once

namespace talvane::platform::posix {

// Called by the load and unload routines of entry.cpp.
void install_fault_handlers();
void restore_fault_handlers();

// Defined in entry.cpp. Files whose behaviour needs the load routine refer
// to it, so that taking them from a static library takes entry.cpp along.
extern const char entry_anchor;

}  // namespace talvane::platform::posix
