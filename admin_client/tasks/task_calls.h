// What the call routines of the task exports share.
#pragma once

#include <cstdint>

#include "core/call.h"
#include "protocol/record_items.h"

namespace talvane::tasks {

// Task control and StartRemoteTask: credentials and the 3600-second timeout.
constexpr FrameVariant kLongCall{true, 3600, false, 0};

}  // namespace talvane::tasks
