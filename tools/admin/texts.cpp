// Server texts: UTF-8 checks, the JSON form that keeps every byte, and
// the escaped form for a terminal.
#include "texts.h"

#include <cstdio>

namespace console {

namespace {

// The length of the UTF-8 character at `s[at]`, 0 when none starts there.
size_t utf8_length(const std::string& s, size_t at, uint32_t* code) {
  // Plain char may be signed, so each byte is read as unsigned before it is compared or shifted.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(at);
  size_t n = c < 0x80             ? 1
             : (c & 0xE0) == 0xC0 ? 2
             : (c & 0xF0) == 0xE0 ? 3
             : (c & 0xF8) == 0xF0 ? 4
                                  : 0;
  // Callers keep `at` below the size, so the subtraction cannot wrap; a character cut off by the
  // end of the string counts as none.
  if (n == 0 || s.size() - at < n) return 0;
  // The mask keeps the payload bits of the lead byte. For E2 82 AC, n is 3 and the mask 0x0F, so v
  // goes 0x2, 0x82, 0x20AC.
  uint32_t v = n == 1 ? c : c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (byte(at + i) & 0x3F);
  }
  // Smallest code for each length, indexed by n. It refuses overlong forms: C0 80 decodes to 0,
  // which is below 0x80. Surrogates and codes above 0x10FFFF are refused too.
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *code = v;
  return n;
}

}  // namespace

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

std::string safe(const std::string& bytes) {
  std::string out;
  uint32_t code = 0;
  char escaped[12];
  for (size_t at = 0; at < bytes.size();) {
    size_t n = utf8_length(bytes, at, &code);
    unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (n == 0) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
      n = 1;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (code < 0x20 || code == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(code));
      out += escaped;
    } else if (code >= 0x80 && code < 0xA0) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
      out += escaped;
    } else {
      out.append(bytes, at, n);
    }
    at += n;
  }
  return out;
}

}  // namespace console
