// Base64 text to bytes, for the credentials requests carry.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// Decodes Base64 text (up to its NUL or `length` bytes); stops at the pad
// or at the first character that is not Base64.
std::string base64_decode(const char* text, uint32_t length);

}  // namespace sim
