// Base64 encoding of the caller's names for CallerCredentials.
#pragma once

#include <cstdint>

// Encodes the first `length` bytes of the NUL-terminated `text` into `out`.
// *outLength holds the most characters out may receive (NUL not counted)
// on entry and the encoded length on return. Returns 1, or 0 with out
// empty and *outLength 0 (empty text, text[length] not NUL, encoding
// longer than the limit, no memory).
int talvane_admin_encode_credential(const char* text, uint32_t length, char* out,
                                    uint32_t* outLength);

// Encodes `count` bytes into the heap block *buffer (null allowed) of
// *capacity bytes, growing it; the text ends with a NUL. Returns 1, or 0
// when memory runs out.
int talvane_admin_base64_encode(const uint8_t* data, uint32_t count, char** buffer,
                                uint32_t* capacity);

// Makes the block *buffer at least `wanted` bytes, keeping its contents.
// Returns 1, or 0 when memory runs out (nothing changed).
int talvane_admin_grow_buffer(char** buffer, uint32_t* capacity, uint32_t wanted);
