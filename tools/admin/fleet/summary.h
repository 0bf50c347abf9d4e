// The closing line of a fleet command: the servers counted by outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fleet {

// A server's outcome: its result code and message, or not done.
struct Outcome {
  bool done = false;
  int32_t code = 0;
  std::string message;
};

// The servers by outcome.
struct Counts {
  size_t ok = 0;
  size_t failed = 0;
  size_t notDone = 0;
};
Counts count_outcomes(const std::vector<Outcome>& outcomes);

// The failures by code, most frequent first (then by code), each with
// the message of its first server.
struct Tally {
  int32_t code = 0;
  size_t count = 0;
  std::string message;
};
std::vector<Tally> failures_by_code(const std::vector<Outcome>& outcomes);

// "998 ok, 2 failed: 1 x -180 (message), 1 x -129 (message)", the failures
// by code, most frequent first (then by code), each with the message of
// its first server; ", 5 not done" when some did not end.
std::string summary_line(const std::vector<Outcome>& outcomes);

// 0 when every server ended with code 0, 1 otherwise.
int fleet_status(const std::vector<Outcome>& outcomes);

}  // namespace fleet
