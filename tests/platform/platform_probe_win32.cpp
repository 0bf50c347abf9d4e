// The Windows unload probe: the platform layer as a DLL with its real
// DllMain, loaded at run time.
//   platform_probe DLL  checks process attach and that a thread's values
//                       are freed when it ends, sets the main thread's
//                       values and ends; the observer DLL, detached after
//                       the probe DLL, checks the process detach. Prints
//                       "unload ok".

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "probe_observer.h"

namespace {

void print(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

template <typename Fn>
Fn entry(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    print("usage: platform_probe DLL\n");
    return 2;
  }
  HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == nullptr) {
    print("cannot load the probe DLL\n");
    return 1;
  }
  auto fill = entry<void (*)()>(dll, "probe_fill_slots");
  ProbeWatch watch = {};
  watch.freed = entry<uint32_t (*)()>(dll, "probe_freed");
  watch.loaded = entry<int (*)()>(dll, "probe_loaded");
  watch.notifications = entry<uint32_t (*)(int)>(dll, "probe_notifications");
  if (fill == nullptr || watch.freed == nullptr || watch.loaded == nullptr ||
      watch.notifications == nullptr) {
    print("probe DLL lacks its exports\n");
    return 1;
  }
  if (watch.loaded() != 1 || watch.notifications(1) != 1) {
    print("no process attach\n");
    return 1;
  }
  uint32_t attached = watch.notifications(2);
  uint32_t before = watch.freed();
  std::thread(fill).join();
  if (watch.freed() - before != 2 || watch.notifications(2) == attached) {
    char line[120];
    std::snprintf(line, sizeof line, "thread: freed %u, attached %u\n",
                  static_cast<unsigned>(watch.freed() - before),
                  static_cast<unsigned>(watch.notifications(2) - attached));
    print(line);
    return 1;
  }
  fill();
  watch.freed_before_exit = watch.freed();
  probe_observe(&watch);
  return 0;  // the DLL stays loaded: the loader detaches it at exit
}
