#include "common/suggest.h"

#include <algorithm>

namespace common {
namespace {

std::string undashed(const std::string& s) {
  return s.substr(std::min(s.find_first_not_of('-'), s.size()));
}

// Edits from `a` to `b`, a swap of neighbours counting as one.
size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string closest(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string w = undashed(word);
  if (w.empty()) return std::string();
  const size_t most = std::clamp<size_t>(w.size() / 3, 1, 3);
  const std::string* best = nullptr;
  size_t bestDistance = most + 1;
  for (const std::string& c : candidates) {
    size_t d = distance(w, undashed(c));
    if (d < bestDistance) {
      best = &c;
      bestDistance = d;
    }
  }
  if (best != nullptr) return *best;
  if (w.size() < 3) return std::string();
  for (const std::string& c : candidates) {
    if (undashed(c).compare(0, w.size(), w) != 0) continue;
    if (best != nullptr) return std::string();  // more than one begins so
    best = &c;
  }
  return best != nullptr ? *best : std::string();
}

}  // namespace common
