// Entry routine of the static library: a TLS callback, which the loader
// calls for an EXE with the same four notifications a DLL's entry point
// gets. The C runtime's TLS directory runs every callback placed between
// .CRT$XLA and .CRT$XLZ. Process attach arrives before the C runtime has
// started, thread attach and detach around every thread.
//
// Wine 8 does not call an EXE's TLS callbacks with process detach at exit:
// there the exiting thread's values, the slots, the mutex and the exception
// handler are left to the end of the process.

#include <windows.h>

#include "internal.h"

namespace talvane::platform::win32 {
void entry_anchor() {}
}  // namespace talvane::platform::win32

namespace {

void NTAPI tls_entry(PVOID instance, DWORD reason, PVOID reserved) {
  talvane::platform::win32::on_entry(static_cast<HINSTANCE>(instance), reason, reserved);
}

}  // namespace

extern "C" {
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK talvane_platform_tls_entry =
    tls_entry;
}
