/*
 * Condenses the outcomes of a fleet command into a line of text and an exit status. summary_line
 * takes its totals from count_outcomes and its breakdown of failures from failures_by_code, while
 * fleet_status scans the outcomes on its own. Nothing is kept between calls.
 */
#include "summary.h"

#include <algorithm>
#include <map>

namespace fleet {

const char* word_of(Kind kind) {
  switch (kind) {
    case Kind::kOk:
      return "ok";
    case Kind::kFailed:
      return "failed";
    case Kind::kNoResult:
      return "no-result";
    case Kind::kTimedOut:
      return "timeout";
    case Kind::kUnknown:
      return "unknown";
    case Kind::kNotStarted:
      // Leaves the switch for the final return, which also covers a value outside the enumerators.
      break;
  }
  return "not-started";
}

std::vector<Tally> failures_by_code(const std::vector<Outcome>& outcomes) {
  std::map<int32_t, Tally> byCode;
  for (const Outcome& o : outcomes) {
    if (o.kind != Kind::kFailed) continue;
    Tally& t = byCode[o.code];
    // A new map entry starts with count 0, so only the first failure with a code sets the message;
    // later, differing messages are not shown.
    if (t.count++ == 0) {
      t.code = o.code;
      t.message = o.message;
    }
  }
  std::vector<Tally> order;
  for (const auto& entry : byCode) order.push_back(entry.second);
  // The map yields codes in ascending order and a stable sort keeps that order for equal counts:
  // with one failure each, -180 comes before -129.
  std::stable_sort(order.begin(), order.end(),
                   [](const Tally& a, const Tally& b) { return a.count > b.count; });
  return order;
}

Counts count_outcomes(const std::vector<Outcome>& outcomes) {
  Counts n;
  for (const Outcome& o : outcomes) {
    switch (o.kind) {
      case Kind::kOk:
        ++n.ok;
        break;
      case Kind::kFailed:
        ++n.failed;
        break;
      case Kind::kNoResult:
        ++n.noResult;
        break;
      case Kind::kTimedOut:
        ++n.timedOut;
        // Adds 1 when sent is true, else 0, so this never exceeds timedOut.
        n.timedOutSent += o.sent;
        break;
      case Kind::kUnknown:
        ++n.unknown;
        break;
      case Kind::kNotStarted:
        ++n.notStarted;
        break;
    }
  }
  return n;
}

std::string summary_line(const std::vector<Outcome>& outcomes) {
  Counts n = count_outcomes(outcomes);
  // These two counts appear even when zero; the later parts only when they have something to
  // count.
  std::string line = std::to_string(n.ok) + " ok, " + std::to_string(n.failed) + " failed";
  std::vector<Tally> order = failures_by_code(outcomes);
  for (size_t i = 0; i < order.size(); ++i) {
    line += i == 0 ? ": " : ", ";
    line += std::to_string(order[i].count) + " x " + std::to_string(order[i].code);
    if (!order[i].message.empty()) line += " (" + order[i].message + ")";
  }
  if (n.timedOut > 0)
    line += "; " + std::to_string(n.timedOut) + " timed out (" + std::to_string(n.timedOutSent) +
            " after the request was sent)";
  if (n.noResult > 0) line += "; " + std::to_string(n.noResult) + " gave no result";
  if (n.unknown > 0) line += "; " + std::to_string(n.unknown) + " sent, outcome unknown";
  if (n.notStarted > 0) line += "; " + std::to_string(n.notStarted) + " not started";
  return line;
}

int fleet_status(const std::vector<Outcome>& outcomes) {
  int status = 0;
  for (const Outcome& o : outcomes) {
    // Returns at once because 3 outranks 1, wherever the server stands in the list: a failed
    // server followed by one that timed out after sending gives 3. A timeout before sending gives
    // only 1, and an empty list 0.
    if (!o.has_code() && o.sent) return 3;
    if (o.kind != Kind::kOk) status = 1;
  }
  return status;
}

}  // namespace fleet
