// 32-bit words in network byte order, as XDR and record marks carry them.
#pragma once

#include <cstdint>

namespace oncrpc {

inline uint32_t load_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Appends `v` to a container of bytes (a std::vector<uint8_t>, say).
template <class Bytes>
void append_be32(Bytes& out, uint32_t v) {
  uint8_t b[4];
  store_be32(b, v);
  for (uint8_t byte : b) out.push_back(byte);
}

}  // namespace oncrpc
