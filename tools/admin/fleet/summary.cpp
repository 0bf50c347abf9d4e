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

std::string summary_line(const std::vector<Outcome>& outcomes) {
  size_t ok = 0, failed = 0, notDone = 0;
  for (const Outcome& o : outcomes) {
    if (!o.done)
      ++notDone;
    else if (o.code == 0)
      ++ok;
    else
      ++failed;
  }
  std::string line = std::to_string(ok) + " ok, " + std::to_string(failed) + " failed";
  std::vector<Tally> order = failures_by_code(outcomes);
  for (size_t i = 0; i < order.size(); ++i) {
    line += i == 0 ? ": " : ", ";
    line += std::to_string(order[i].count) + " x " + std::to_string(order[i].code);
    if (!order[i].message.empty()) line += " (" + order[i].message + ")";
  }
  if (notDone > 0) line += ", " + std::to_string(notDone) + " not done";
  return line;
}

int fleet_status(const std::vector<Outcome>& outcomes) {
  for (const Outcome& o : outcomes)
    if (!o.done || o.code != 0) return 1;
  return 0;
}

}  // namespace fleet
