// What the call routines of the task exports share.
#pragma once

#include <cstdint>

#include "core/call.h"
#include "protocol/idioms.h"

namespace talvane::tasks {

// Task control and StartRemoteTask: credentials and the 3600-second timeout.
constexpr FrameVariant kLongCall{true, 3600, false, 0};

// Requests only read the caller's texts, but the record routines take
// them as they take decoded ones.
inline char* borrowed(const char* text) { return const_cast<char*>(text); }

}  // namespace talvane::tasks
