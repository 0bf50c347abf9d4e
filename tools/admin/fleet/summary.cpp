#include "summary.h"

#include <algorithm>
#include <map>

namespace fleet {

std::string summary_line(const std::vector<Outcome>& outcomes) {
  size_t ok = 0, failed = 0, notDone = 0;
  struct Tally {
    size_t count = 0;
    std::string message;
  };
  std::map<int32_t, Tally> byCode;
  for (const Outcome& o : outcomes) {
    if (!o.done) {
      ++notDone;
    } else if (o.code == 0) {
      ++ok;
    } else {
      ++failed;
      Tally& t = byCode[o.code];
      if (t.count++ == 0) t.message = o.message;
    }
  }
  std::vector<std::pair<int32_t, Tally>> order(byCode.begin(), byCode.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  std::string line = std::to_string(ok) + " ok, " + std::to_string(failed) + " failed";
  for (size_t i = 0; i < order.size(); ++i) {
    line += i == 0 ? ": " : ", ";
    line += std::to_string(order[i].second.count) + " x " + std::to_string(order[i].first);
    if (!order[i].second.message.empty()) line += " (" + order[i].second.message + ")";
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
