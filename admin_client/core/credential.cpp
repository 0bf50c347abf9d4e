/*
 * Turns the caller's domain or user name into padded Base64 text of bounded length.
 * talvane_admin_encode_credential checks the name, offers the encoder a stack buffer when the
 * result surely fits, and copies the text out only if it meets the caller's limit. The encoder
 * sizes its buffer through talvane_admin_grow_buffer, which replaces and frees the old block, so a
 * buffer passed in too small must come from malloc or be null.
 */
#include "core/credential.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

int talvane_admin_grow_buffer(char** buffer, uint32_t* capacity, uint32_t wanted) {
  if (*capacity >= wanted) return 1;
  char* grown = static_cast<char*>(std::malloc(wanted));
  if (grown == nullptr) return 0;
  if (*buffer != nullptr) {
    std::memcpy(grown, *buffer, *capacity);
    std::free(*buffer);
  }
  *buffer = grown;
  *capacity = wanted;
  return 1;
}

int talvane_admin_base64_encode(const uint8_t* data, uint32_t count, char** buffer,
                                uint32_t* capacity) {
  // count + (count + 3) / 3 + 4 bytes always holds 4 * ceil(count / 3) + 1.
  uint64_t wanted = uint64_t{count} + (uint64_t{count} + 3) / 3 + 4;
  if (wanted > UINT32_MAX) return 0;
  if (!talvane_admin_grow_buffer(buffer, capacity, static_cast<uint32_t>(wanted))) return 0;
  char* out = *buffer;
  uint32_t i = 0;
  for (; count - i >= 3; i += 3) {
    uint32_t group = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  if (count - i == 1) {
    // One byte left gives two characters and two pads: 'A' (0x41) makes group 0x410000, whose top
    // two sextets are both 16, hence "QQ==".
    uint32_t group = uint32_t{data[i]} << 16;
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = '=';
    *out++ = '=';
  } else if (count - i == 2) {
    uint32_t group = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8;
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = '=';
  }
  *out = '\0';
  return 1;
}

int talvane_admin_encode_credential(const char* text, uint32_t length, char* out,
                                    uint32_t* outLength) {
  uint32_t limit = *outLength;
  bool ok = false;
  if (length != 0 && text[length] == '\0') {
    // A name that fits the limit encodes on the stack: no allocation can
    // fail where the names of a request are made.
    char local[512];
    char* scratch = nullptr;
    uint32_t capacity = 0;
    // Names of up to 380 bytes pass (380 + 127 + 4 = 511). The test is the encoder's own size
    // formula, so the grow step returns early and never calls free on this array.
    if (uint64_t{length} + (uint64_t{length} + 3) / 3 + 4 <= sizeof local) {
      scratch = local;
      capacity = sizeof local;
    }
    if (talvane_admin_base64_encode(reinterpret_cast<const uint8_t*>(text), length, &scratch,
                                    &capacity)) {
      size_t encoded = std::strlen(scratch);
      // The limit leaves out the NUL, so out needs limit + 1 bytes.
      if (encoded <= limit) {
        std::memcpy(out, scratch, encoded + 1);
        *outLength = static_cast<uint32_t>(encoded);
        ok = true;
      }
    }
    if (scratch != local) std::free(scratch);
  }
  if (!ok) {
    *outLength = 0;
    out[0] = '\0';
  }
  return ok ? 1 : 0;
}
