// "Did you mean": the known word a mistyped one most likely stands for.
#pragma once

#include <string>
#include <vector>

namespace common {

// The candidate `word` most likely stands for: the one fewest edits away
// (a character added, dropped, changed, or two neighbours swapped), when
// that is at most a third of the word's letters (one at least, three at
// most); else the one candidate that begins with `word` (three letters
// or more). Leading dashes count for neither. "" when none is close; of
// two equally close, the first.
std::string closest(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace common
