// The integers of command lines and CSV fields.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace console {

// Parses a 32-bit integer, decimal or 0x hex, signed or unsigned; false
// when it isn't one.
inline bool parse_int32(const std::string& text, int32_t* value) {
  if (text.empty() || text.size() > 24) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
    return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

}  // namespace console
