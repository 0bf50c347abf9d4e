// The frame's side of call memory (core/call.h).
#pragma once

namespace talvane {

// Releases the held reply and every block of call memory; run by the frame
// after its guard, under the mutex.
void release_call_memory();

}  // namespace talvane
