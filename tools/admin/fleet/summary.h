// The closing line of a fleet command: the servers counted by outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fleet {

// What became of a server's part.
enum class Kind {
  kOk,          // finished with result 0
  kFailed,      // finished with the nonzero result `code`
  kNoResult,    // ended without a result code: a crash, or a failure of the console's own
  kTimedOut,    // stopped at --timeout (`sent` says whether its request had gone out)
  kUnknown,     // interrupted after its request went out: the outcome is not known
  kNotStarted,  // interrupted before anything was sent
};

// The word of a kind in the JSON's "outcome": ok, failed, no-result,
// timeout, unknown, not-started.
const char* word_of(Kind kind);

// A server's outcome: its kind, result code and message.
struct Outcome {
  Kind kind = Kind::kNotStarted;
  int32_t code = 0;  // kOk and kFailed only
  bool sent = false;
  std::string message;

  // Whether the server finished with a result code of its own.
  bool has_code() const { return kind == Kind::kOk || kind == Kind::kFailed; }
};

// The servers by outcome.
struct Counts {
  size_t ok = 0;
  size_t failed = 0;
  size_t noResult = 0;
  size_t timedOut = 0;
  size_t timedOutSent = 0;  // of timedOut, those whose request had gone out
  size_t unknown = 0;
  size_t notStarted = 0;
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
// its first server; then, where there are any, "; N timed out (K after
// the request was sent)", "; N gave no result", "; N sent, outcome
// unknown", "; N not started".
std::string summary_line(const std::vector<Outcome>& outcomes);

// 0 when every server finished with code 0; 3 when some server's request
// went out and its outcome is not known (it timed out, was interrupted or
// ended without a result after sending); 1 otherwise.
int fleet_status(const std::vector<Outcome>& outcomes);

}  // namespace fleet
