// The entry routine's counts. Constant-initialised: the Windows static
// library's entry routine runs before the C runtime starts.
#include "entry_counts.h"

#include <atomic>
#include <cstdint>

#include "platform.h"

namespace talvane::platform {
namespace {

constexpr int kReasons = 4;

std::atomic<uint32_t> freed_values{0};
std::atomic<uint32_t> notifications[kReasons] = {};

}  // namespace

void count_entry(int reason) {
  if (reason >= 0 && reason < kReasons)
    notifications[reason].fetch_add(1, std::memory_order_relaxed);
}

void count_freed_value() { freed_values.fetch_add(1, std::memory_order_relaxed); }

namespace testing {

uint32_t freed_slot_values() { return freed_values.load(); }

uint32_t entry_notifications(int reason) {
  return reason >= 0 && reason < kReasons ? notifications[reason].load() : 0;
}

}  // namespace testing
}  // namespace talvane::platform
