// The state a remote call works on: its handle, its timeout, the count of
// failed opens and its call memory. The exports share one, the process's,
// under the mutex; a thread that has bound a state of its own (the
// engine's contexts) runs its calls on that one without the mutex.
#pragma once

#include <cstdint>

#include "oncrpc/client.h"
#include "oncrpc/verdict.h"
#include "protocol/record_items.h"

namespace talvane {

struct CallBlock;  // a block of call memory (core/call.cpp)

struct FrameState {
  // The handle of the running call; null between calls.
  oncrpc::Client* client = nullptr;
  // The timeout of every call; also applied to the handle.
  oncrpc::Timeout timeout{60, 0};
  // Consecutive failed opens since the last one that succeeded.
  int32_t openFailures = 0;

  // Call memory: the running call's blocks, newest first, and the block
  // kept for the next call that asks as much again.
  CallBlock* blocks = nullptr;
  CallBlock* kept = nullptr;
  XdrProc heldRoutine = nullptr;  // the reply the frame releases if the copy-out
  void* heldRecord = nullptr;     // does not come back

  // What a bound state may set; the process's keeps these defaults.
  uint16_t pmapPort = 0;                  // 0: the runtime's own
  int64_t deadline = INT64_MAX;           // absolute, on oncrpc::clock_ms(): no wait runs past it
  const volatile bool* cancel = nullptr;  // set: every wait ends at once

  // What the last call on this state did, for whoever reads its outcome.
  uint32_t lastProcedure = 0;  // the last procedure sent (0: none)
  bool requestSent = false;    // a request of this call went out whole
  oncrpc::CallOutcome lastOutcome = oncrpc::CallOutcome::kSucceeded;  // of the last call
  oncrpc::CreateFailure openFailure = oncrpc::CreateFailure::kNone;   // of the last open
  int32_t versionCode = 0;  // the last version query's own code: 0 when it was answered
};

// The calling thread's bound state, else the process's.
FrameState& frame_state();

// Binds `state` to the calling thread (null: none) and returns the state
// that was bound before. A bound state belongs to this thread alone.
FrameState* bind_frame_state(FrameState* state);

// Whether the calling thread has a state of its own bound.
bool frame_state_bound();

}  // namespace talvane
