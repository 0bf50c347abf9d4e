// The entry routine's counts, kept alike on every platform for the tests
// (platform.h's testing namespace reads them): the runs of the entry
// routine by reason and the identity values freed.
#pragma once

namespace talvane::platform {

// One run of the entry routine for `reason` (0 to 3; others are not counted).
void count_entry(int reason);

// One identity value freed by a slot.
void count_freed_value();

}  // namespace talvane::platform
