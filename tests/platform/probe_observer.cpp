// Observer DLL of the Windows unload probe. The probe loads it before the
// probe DLL, so at exit the loader detaches it after the probe DLL: its
// process detach then reads what the probe DLL's own detach left behind.

#include "probe_observer.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

ProbeWatch watch;
bool watching = false;

void print(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

void report() {
  uint32_t freed = watch.freed() - watch.freed_before_exit;
  int still_loaded = watch.loaded();
  uint32_t loads = watch.notifications(1);
  uint32_t unloads = watch.notifications(0);
  if (freed == 2 && still_loaded == 0 && loads == 1 && unloads == 1) {
    print("unload ok\n");
    return;
  }
  char line[200];
  std::snprintf(line, sizeof line, "unload failed: freed %u, loaded %d, loads %u, unloads %u\n",
                static_cast<unsigned>(freed), still_loaded, static_cast<unsigned>(loads),
                static_cast<unsigned>(unloads));
  print(line);
}

}  // namespace

extern "C" __declspec(dllexport) void probe_observe(const ProbeWatch* what) {
  watch = *what;
  watching = true;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && watching) {
    report();
  }
  return TRUE;
}
