// Exports of the probe DLL, which is the platform layer built as a DLL with
// its real entry routine (DllMain).

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace {

char* heap_copy(const char* text) {
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

extern "C" {

__declspec(dllexport) void probe_fill_slots() {
  talvane::platform::set_domain_slot(heap_copy("probe-domain"));
  talvane::platform::set_user_slot(heap_copy("probe-user"));
}

__declspec(dllexport) uint32_t probe_freed() {
  return talvane::platform::testing::freed_slot_values();
}

__declspec(dllexport) int probe_loaded() { return talvane::platform::loaded() ? 1 : 0; }

__declspec(dllexport) uint32_t probe_notifications(int reason) {
  return talvane::platform::testing::entry_notifications(reason);
}

}  // extern "C"
