// The engine's context: a FrameState of its own, bound to the calling
// thread for each call made on it.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/frame_state.h"
#include "talvane_engine.h"

struct talvane_engine_context {
  talvane::FrameState state;
  std::mutex calls;            // one call at a time on a context
  int32_t timeLimitMs = 0;     // 0: the library's own bounds
  int64_t endsBy = INT64_MAX;  // absolute: no call runs past it (a fan-out's server)
  volatile bool cancelled = false;
  // What the last call sent, and what every call since clear_history()
  // sent: a fan-out's operation may make several calls for one server.
  bool lastSent = false;
  bool lastWriteSent = false;
  bool anySent = false;
  bool anyWriteSent = false;
};

namespace talvane::engine {

// The cancel flag, read by the runtime's waits on other threads.
inline void set_cancelled(talvane_engine_context* context, bool on) {
  __atomic_store_n(&context->cancelled, on, __ATOMIC_RELEASE);
}
inline bool cancelled(const talvane_engine_context* context) {
  return __atomic_load_n(&context->cancelled, __ATOMIC_ACQUIRE);
}

// Binds a context's state to the calling thread for as long as it lives.
class Binding {
 public:
  explicit Binding(talvane_engine_context* context);
  ~Binding();
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

 private:
  talvane::FrameState* before_;
};

// Notes what the state's last call sent into the context's history.
void note_call(talvane_engine_context* context);

// Runs `call` on `context`: the context's state bound to this thread, its
// time limit from now as the deadline; one call at a time on a context.
// Returns what `call` returns (-120 for no context).
template <class Call>
int32_t run_on(talvane_engine_context* context, Call&& call) {
  if (context == nullptr) return TALVANE_ADMIN_E_ENCODE;
  std::lock_guard<std::mutex> one(context->calls);
  int32_t code;
  {
    Binding bound(context);
    code = call();
  }
  note_call(context);
  return code;
}

// Clears what note_call gathered (a fan-out does so for each server).
void clear_history(talvane_engine_context* context);

// Whether the context's last call ended because its time ran out.
bool timed_out(const talvane_engine_context* context);

// The outcome of the context's last call, given the code it returned;
// `sent` and `writeSent` say what went out (the last call's, or a whole
// operation's).
int32_t outcome_of(const talvane_engine_context* context, int32_t code, bool sent, bool writeSent);

}  // namespace talvane::engine
