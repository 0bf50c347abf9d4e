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
  // Keep the connection between calls to one server (a bound state's
  // choice): the next call to the same server goes out on it while it is
  // whole.
  bool keepConnection = false;
  oncrpc::Client* keptClient = nullptr;
  char keptServer[256] = {};
  // Above 0: opens keep the port look-up's answer this long, for later
  // opens of the same server by any state (oncrpc::CreateOptions).
  int32_t keepPortMs = 0;

  // What the last call on this state did, for whoever reads its outcome.
  uint32_t lastProcedure = 0;  // the last procedure sent (0: none)
  bool requestSent = false;    // a request of this call went out whole
  oncrpc::CallOutcome lastOutcome = oncrpc::CallOutcome::kSucceeded;  // of the last call
  oncrpc::CreateFailure openFailure = oncrpc::CreateFailure::kNone;   // of the last open
  int32_t versionCode = 0;  // the last version query's own code: 0 when it was answered
};

namespace detail {
// The exports' state, and the state the calling thread has bound (read a
// few times in every call, so initial-exec where the platform has it).
extern FrameState process_state;
#if defined(__ELF__)
extern thread_local FrameState* bound_state __attribute__((tls_model("initial-exec")));
#else
extern thread_local FrameState* bound_state;
#endif
}  // namespace detail

// The calling thread's bound state, else the process's.
inline FrameState& frame_state() {
  FrameState* bound = detail::bound_state;
  return bound != nullptr ? *bound : detail::process_state;
}

// Binds `state` to the calling thread (null: none) and returns the state
// that was bound before. A bound state belongs to this thread alone.
FrameState* bind_frame_state(FrameState* state);

// Closes the connection a state kept, if any.
void drop_kept_connection(FrameState& state);

// Whether the calling thread has a state of its own bound.
inline bool frame_state_bound() { return detail::bound_state != nullptr; }

}  // namespace talvane
