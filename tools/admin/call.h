// talvane-admin's remote calls: what a call goes out with, the engine
// context it runs on, its time bounds (--timeout and the elapsed-time
// indicator) and reads under the engine's read policy.
#pragma once

#include <cstdint>
#include <string>

#include "command_line.h"
#include "talvane_engine.h"

namespace console {

// What one remote call goes out with: the server, the bound of the call
// and the portmapper's port. Made in one place, from the options (the
// context's settings are in them by then).
struct CallSettings {
  std::string server;
  double timeout = 0;  // seconds; 0: the library's own bounds
  int pmapPort = 0;    // 0: the runtime's own (111)
};
CallSettings call_settings(const Options& options);

// The engine context a command's calls run on: the process's, made from
// call_settings() (its portmapper port), or on a fleet's thread the one
// the engine lent it for its server.
talvane_engine_context* engine();
void set_process_engine(talvane_engine_context* context);
void set_thread_engine(talvane_engine_context* context);
// Whether the calling thread runs a fleet's part for one server.
bool on_fleet_part();

// Runs one remote call on engine(): with the elapsed-time indicator on
// standard error (a terminal, no --json, no --quiet), within what is left
// of --timeout (the context's time limit), and after a code that says the
// server was not reached, with the diagnosis of why on standard error (and
// kept for the JSON of finish()). A call that --timeout ended ends the
// command (start_time_bounds()).
int32_t remote(const Options& options, int32_t (*call)(void* context), void* context);

template <class Call>
int32_t remote(const Options& options, Call call) {
  return remote(
      options, [](void* c) -> int32_t { return (*static_cast<Call*>(c))(); }, &call);
}

// With --timeout, ends the process after that many seconds from now with
// the reason (and the diagnosis of the server) and exit status 1. Also
// installs the SIGINT handler that clears the indicator's line.
void start_time_bounds(const Options& options);

// Starts --timeout's count again from now (each run of --watch has the
// whole bound); nothing without --timeout.
void rearm_time_bounds();

// "waiting... Ns" on one line of standard error once the call has taken a
// second, rewritten each second and blanked when the call returns.
class Indicator {
 public:
  explicit Indicator(bool shown);
  ~Indicator();
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;

 private:
  struct State;
  State* state_;
};

// A read under the engine's read policy for `kind`: `attempt(room,
// &reported, &over)` makes one call with `room`. `first` and `limit` 0:
// the kind's own. What it came to: the code, the room of the last attempt
// (the one that fitted when the code is 0), the size the server reported
// at the limit (0: not said), and whether that last attempt stands cut.
struct PolicyRead {
  int32_t code = 0;
  int32_t room = 0;
  int32_t needed = 0;
  bool partial = false;
};
PolicyRead read_under_policy(int32_t kind, int32_t first, int32_t limit,
                             int32_t (*attempt)(void* user, int32_t room, int32_t* reported,
                                                bool* over),
                             void* user);
template <class Attempt>
PolicyRead read_under_policy(int32_t kind, int32_t first, int32_t limit, Attempt attempt) {
  return read_under_policy(
      kind, first, limit,
      [](void* user, int32_t room, int32_t* reported, bool* over) -> int32_t {
        return (*static_cast<Attempt*>(user))(room, reported, over);
      },
      &attempt);
}

// "give --room N" for a read of `kind` stopped at `needed`: the advice of
// the engine, or, where no room the console takes would hold it, what the
// most is. `option` names the option ("--room").
std::string room_advice(int32_t kind, int32_t needed, const char* option);

}  // namespace console
