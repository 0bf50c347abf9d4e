// A probe of one host: a child process (this program again, with
// --probe-child) makes the module's reads through the library and writes
// what it found to a pipe, one line a fact; the exporter reads it until
// the probe's deadline and kills the child that is still running then.
// Each probe thereby has a library of its own: the library runs the
// remote calls of one process one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules.h"

namespace exporter {

using Clock = std::chrono::steady_clock;

// The hidden first argument that makes the program a probe's child.
inline const char kChildFlag[] = "--probe-child";

struct ProbeResult {
  enum Outcome {
    kSuccess,  // every read gave its value
    kFailure,  // a read returned a nonzero code
    kTimeout,  // the deadline came first; the child was killed
    kError,    // the child could not run or ended without a word
  };
  Outcome outcome = kError;
  bool up = false;                                     // the server answered
  std::vector<std::pair<std::string, double>> values;  // gauge, value, as read
  int32_t code = 0;                                    // kFailure: the library's code
  std::string failed_read;                             // kFailure: the read that returned it
  std::string cause;  // the diagnosis's cause, for -180 and -110 when found
  std::string error;  // kError: what went wrong
};

// Whether a code says no answer came from the server (not reached, timed
// out, broken, undecodable, or nothing sent).
bool unanswered(int32_t code);

// Whether a code is one the diagnosis looks into (-180, -110).
bool diagnosed(int32_t code);

// The child: makes the reads named by `names` of `target` and writes their
// lines to standard output. Returns the exit status.
int run_probe_child(const std::string& target, const std::vector<std::string>& names);

// The exporter's side: runs `self` as the child for `target` and `module`,
// bounded by `deadline`.
ProbeResult run_probe(const std::string& self, const std::string& target, const Module& module,
                      Clock::time_point deadline);

}  // namespace exporter
