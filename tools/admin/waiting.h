// Time bounds of a command: the --timeout watchdog, the elapsed-time
// indicator and the Ctrl-C handler that clears it.
#pragma once

#include "console.h"

namespace console {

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

}  // namespace console
