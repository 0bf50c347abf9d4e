// Text from outside for a terminal or a log: bytes a tool did not write
// itself, shown so that none moves the cursor, forges a line or hides the
// rest of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace common {

// The length of the UTF-8 character at `s[at]`, and its code point in
// *code; 0 when none starts there (a stray or truncated byte, an overlong
// form, a surrogate or a value past U+10FFFF).
size_t utf8_length(const std::string& s, size_t at, uint32_t* code);

// `bytes` with control characters (C0, DEL, C1) and bytes that are not
// UTF-8 written as \t, \n, \r or \xHH, \u0085 and so on.
std::string safe(const std::string& bytes);

}  // namespace common
