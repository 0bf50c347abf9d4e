// The confirmation a command that changes servers needs before it runs on
// more than one.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

namespace fleet {

enum class Consent {
  kGiven,     // one server, --yes, or "y" at the prompt
  kDeclined,  // anything else at the prompt
  kNeedsYes,  // no terminal to ask on, and no --yes
};

// Asks on `prompt` ("db stop on 20 servers? [y/N] ") and reads the answer
// from `answer` when `terminal`; without one, only --yes consents.
Consent confirm_change(const std::string& command, size_t servers, bool yes, bool terminal,
                       std::istream& answer, std::ostream& prompt);

// Whether there is a terminal to ask on: standard input and standard
// error both are one.
bool can_ask();

}  // namespace fleet
