// Entry routine of the DLL.

#include <windows.h>

#include "internal.h"

namespace talvane::platform::win32 {
void entry_anchor() {}
}  // namespace talvane::platform::win32

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return talvane::platform::win32::on_entry(instance, reason, reserved);
}
