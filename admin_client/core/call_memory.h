// The frame's and the life cycle's side of call memory (core/call.h).
#pragma once

namespace talvane {

// Releases the held reply and the blocks of the running export, keeping
// one block of a size worth asking again; run by the frame after its
// guard, under the mutex.
void release_call_memory();

// Gives back the kept block too; run by UninitializeTalvaneAdmin under the
// mutex (the process's end gives it back on its own).
void release_kept_memory();

}  // namespace talvane
