// Colour on a terminal: --color=auto|always|never and NO_COLOR.
#pragma once

#include <cstdio>
#include <string>

namespace console {

enum class ColorMode { kAuto, kAlways, kNever };

// Parses "auto", "always" or "never"; false for anything else.
bool parse_color_mode(const std::string& text, ColorMode* mode);
void set_color_mode(ColorMode mode);

// Whether what goes to `stream` is coloured: always with --color=always,
// never with --color=never; by default when `stream` is a terminal and
// NO_COLOR is unset or empty.
bool colored(FILE* stream);

// SGR sequences of the outcomes.
constexpr const char* kRed = "31";
constexpr const char* kGreen = "32";
constexpr const char* kYellow = "33";

// `text` in colour `sgr` when `stream` is coloured, else as it is.
std::string paint(const std::string& text, const char* sgr, FILE* stream);

}  // namespace console
