/*
 * Decodes Base64 by shifting six bits per character into an accumulator and taking a byte off
 * whenever eight have gathered.
 */
#include "base64.h"

namespace sim {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_decode(const char* text, uint32_t length) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (uint32_t i = 0; text != nullptr && i < length && text[i] != '\0'; ++i) {
    int v = base64_value(text[i]);
    if (v < 0) break;
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    // For "TQ==", T is 19 and Q is 16: twelve bits, whose top eight are 0x4D, "M". The pad ends
    // the loop and the four left over are dropped.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

}  // namespace sim
