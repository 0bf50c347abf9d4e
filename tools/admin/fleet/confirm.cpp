/*
 * Decides whether a command may go on to change several servers, asking for a typed y or yes only
 * when neither the server count nor the yes flag has settled it.
 */
#include "confirm.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace fleet {

Consent confirm_change(const std::string& command, size_t servers, bool yes, bool terminal,
                       std::istream& answer, std::ostream& prompt) {
  if (servers <= 1 || yes) return Consent::kGiven;
  if (!terminal) return Consent::kNeedsYes;
  prompt << command << " changes " << servers << " servers. Go on? [y/N] " << std::flush;
  std::string line;
  // At end of input no Enter was echoed, so the newline is written here to end the prompt's line;
  // silence counts as a refusal.
  if (!std::getline(answer, line)) {
    prompt << '\n';
    return Consent::kDeclined;
  }
  line.erase(std::remove_if(line.begin(), line.end(),
                            [](unsigned char c) { return std::isspace(c) != 0; }),
             line.end());
  std::transform(line.begin(), line.end(), line.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return line == "y" || line == "yes" ? Consent::kGiven : Consent::kDeclined;
}

bool can_ask() { return ::isatty(0) == 1 && ::isatty(2) == 1; }

}  // namespace fleet
