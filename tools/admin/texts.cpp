// Server texts: UTF-8 checks, the JSON form that keeps every byte, and
// the escaped form for a terminal.
#include "texts.h"

#include <cstdio>

namespace console {

using common::utf8_length;

bool is_utf8(const std::string& bytes) {
  uint32_t code = 0;
  for (size_t at = 0; at < bytes.size();) {
    size_t n = utf8_length(bytes, at, &code);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

void put_text(Json& object, const std::string& key, const std::string& bytes) {
  if (is_utf8(bytes)) {
    object[key] = bytes;
    return;
  }
  std::string shown, hex;
  uint32_t code = 0;
  char two[3];
  for (size_t at = 0; at < bytes.size();) {
    size_t n = utf8_length(bytes, at, &code);
    if (n == 0) {
      shown += "\xEF\xBF\xBD";
      // Only one byte is skipped, so the next one gets its own chance: E2 82 41 gives two U+FFFD
      // and then "A".
      n = 1;
    } else {
      shown.append(bytes, at, n);
    }
    at += n;
  }
  // The hex covers the whole text, valid characters included: 41 FF is stored as "A" plus U+FFFD,
  // and as "41ff".
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    hex += two;
  }
  object[key] = shown;
  object[key + "Hex"] = hex;
}

}  // namespace console
