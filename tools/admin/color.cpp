/*
 * Decides stream by stream whether text gets SGR colour: parse_color_mode() reads the option's
 * word, set_color_mode() keeps it for the whole process, and paint() asks colored() anew at each
 * call, so a mode set late leaves earlier output as it was.
 */
#include "color.h"

#include <cstdlib>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace console {
namespace {
ColorMode chosen = ColorMode::kAuto;
}  // namespace

bool parse_color_mode(const std::string& text, ColorMode* mode) {
  if (text == "auto") return *mode = ColorMode::kAuto, true;
  if (text == "always") return *mode = ColorMode::kAlways, true;
  if (text == "never") return *mode = ColorMode::kNever, true;
  return false;
}

void set_color_mode(ColorMode mode) { chosen = mode; }

bool colored(FILE* stream) {
  // A forced mode is settled before the environment is looked at, so --color=always outranks
  // NO_COLOR and TERM=dumb.
  if (chosen != ColorMode::kAuto) return chosen == ColorMode::kAlways;
  const char* no = std::getenv("NO_COLOR");
  if (no != nullptr && *no != '\0') return false;
#ifdef _WIN32
  (void)stream;
  return false;  // a Windows console shows escape sequences only once asked to
#else
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string(term) == "dumb") return false;
  return ::isatty(::fileno(stream)) == 1;
#endif
}

std::string paint(const std::string& text, const char* sgr, FILE* stream) {
  if (text.empty() || !colored(stream)) return text;
  return "\x1b[" + std::string(sgr) + "m" + text + "\x1b[0m";
}

}  // namespace console
