// Runs one command on many servers: a pool of worker processes, each
// taking servers one at a time from the coordinator and serving them one
// after another in its own process. A worker whose server overruns the
// timeout is stopped, one that dies is not waited for: either is replaced,
// so a hung host holds up no other and a crash costs its own row only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fleet {

// In flight at once unless --parallel says otherwise. A server's part is
// almost all waiting on the network (a port look-up, a connection, one
// call and its answer), so the figure is bounded by what waiting costs
// here, not by the cores: each worker is a process (shared pages, little
// of its own) and four of the coordinator's descriptors. 256 answers 1,000
// hosts that each take 100 ms in four rounds, about 0.4 s.
constexpr size_t kDefaultParallel = 256;

// More workers than this cost more in starting them than they win in
// waiting side by side; a larger --parallel is cut to it.
constexpr size_t kMostParallel = 1024;

struct Result {
  enum Outcome {
    kNotDone,   // not started, or stopped by an interrupt before it ended (see `sent`)
    kExited,    // ended; `status` is its exit status
    kKilled,    // ended by signal `status`
    kTimedOut,  // still running after the timeout, and stopped
  };
  std::string server;
  Outcome outcome = kNotDone;
  int status = 0;
  std::string output;  // its standard output
  std::string errors;  // its standard error
  double seconds = 0;  // how long it ran
  bool sent = false;   // the part called mark_sent() before it ended or was stopped
};

struct RunOptions {
  size_t parallel = kDefaultParallel;  // at least 1
  double timeout = 0;                  // seconds a server's part may take; 0: no bound
  // Called in the coordinator as each server ends, in the order they end.
  std::function<void(const Result&)> on_result;
  // Called in the coordinator at least every `tick_seconds` while servers
  // are running (for a progress display).
  std::function<void()> on_tick;
  double tick_seconds = 0.1;
};

struct Run {
  std::vector<Result> results;  // one per server, in the order given
  bool interrupted = false;     // SIGINT or SIGTERM came; what had ended is kept
  int signal = 0;               // which of them, when interrupted
};

// Runs run_one(server) for every server, at most options.parallel at
// once (workers are added while those there all wait, up to that). run_one runs in a worker
// process, with standard input from /dev/null and standard output and error captured for each
// server; its return value is the server's status (an exception is status 70 with its text on
// standard error). A worker serves server after server, so what run_one changes in its process the
// next server of that worker finds. SIGINT or SIGTERM to the coordinator stops every worker;
// servers that had not ended are kNotDone. Returns when all have ended or been stopped.
Run run_fleet(const std::vector<std::string>& servers, const RunOptions& options,
              const std::function<int(const std::string& server)>& run_one);

// Called by run_one when its request may have reached the server (it is
// about to go out): the server's Result then says `sent`, whatever
// becomes of the part. Does nothing outside a worker.
void mark_sent();

}  // namespace fleet
