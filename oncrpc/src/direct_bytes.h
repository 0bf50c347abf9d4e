// Long byte strings skip the runtime's buffers: a request takes a caller's
// text by reference and sends it from where it lies; a reply's bytes are
// read from the socket straight into the caller's memory. Streams of
// other kinds copy as usual.
#pragma once

#include <cstddef>

#include "oncrpc/xdr.h"

namespace oncrpc {

// Byte strings at least this long are offered by reference on encode...
constexpr size_t kBorrowMinimum = 512;
// ...and read in place on decode.
constexpr size_t kDirectReadMinimum = 4096;

// True when the client's request stream `xs` took the `n` bytes at `bytes`
// by reference: they must stay as they are until the record is sent.
// False: copy them.
bool xdr_borrow_bytes(XdrStream* xs, const void* bytes, size_t n);

// For a record stream whose span is empty and with nothing read ahead:
// reads up to `n` bytes of the current fragment into `dst`. Returns the
// count read, 0 when the bytes must come through the stream's buffer
// (refill), or -1 when the stream cannot go on.
ptrdiff_t xdr_read_direct(XdrStream* xs, void* dst, size_t n);

}  // namespace oncrpc
