// A probe of one host, in the exporter's own process: the module's reads
// through the C++ layer on an engine context of the probe's own, so that
// probes on different threads run at once. Each call is bounded by what
// is left of the probe's time (the context's time limit), the diagnosis of
// a host not reached included, so a probe ends by its deadline and leaves
// nothing behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules.h"

namespace exporter {

using Clock = std::chrono::steady_clock;

struct ProbeResult {
  enum Outcome {
    kSuccess,  // every read gave its value
    kFailure,  // a read returned a nonzero code
    kTimeout,  // the deadline came first
    kError,    // the probe could not run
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

// A scrape's target: the host, and the portmapper's port when the target
// names one (0: the runtime's).
struct Target {
  std::string host;
  uint16_t pmap_port = 0;
};

// Parses HOST, HOST:PORT, IPV6, [IPV6] or [IPV6]:PORT, where HOST is a
// host name or an IPv4 address and PORT the portmapper's (1 to 65535).
// False, with the reason in `why` when given, for anything else.
bool parse_target(const std::string& text, Target* target, std::string* why = nullptr);

// Whether `target` may be probed (parse_target accepts it).
bool valid_target(const std::string& target);

// Makes the reads of `module` of `target`, bounded by `deadline`.
ProbeResult run_probe(const std::string& target, const Module& module, Clock::time_point deadline);

}  // namespace exporter
