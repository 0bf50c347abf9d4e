#include "summary.h"

#include <algorithm>
#include <map>

namespace fleet {

std::vector<Tally> failures_by_code(const std::vector<Outcome>& outcomes) {
  std::map<int32_t, Tally> byCode;
  for (const Outcome& o : outcomes) {
    if (!o.done || o.code == 0) continue;
    Tally& t = byCode[o.code];
    if (t.count++ == 0) {
      t.code = o.code;
      t.message = o.message;
    }
  }
  std::vector<Tally> order;
  for (const auto& entry : byCode) order.push_back(entry.second);
  std::stable_sort(order.begin(), order.end(),
                   [](const Tally& a, const Tally& b) { return a.count > b.count; });
  return order;
}

Counts count_outcomes(const std::vector<Outcome>& outcomes) {
  Counts n;
  for (const Outcome& o : outcomes) {
    if (!o.done)
      ++n.notDone;
    else if (o.code == 0)
      ++n.ok;
    else
      ++n.failed;
  }
  return n;
}

std::string summary_line(const std::vector<Outcome>& outcomes) {
  Counts n = count_outcomes(outcomes);
  std::string line = std::to_string(n.ok) + " ok, " + std::to_string(n.failed) + " failed";
  std::vector<Tally> order = failures_by_code(outcomes);
  for (size_t i = 0; i < order.size(); ++i) {
    line += i == 0 ? ": " : ", ";
    line += std::to_string(order[i].count) + " x " + std::to_string(order[i].code);
    if (!order[i].message.empty()) line += " (" + order[i].message + ")";
  }
  if (n.notDone > 0) line += ", " + std::to_string(n.notDone) + " not done";
  return line;
}

int fleet_status(const std::vector<Outcome>& outcomes) {
  for (const Outcome& o : outcomes)
    if (!o.done || o.code != 0) return 1;
  return 0;
}

}  // namespace fleet
