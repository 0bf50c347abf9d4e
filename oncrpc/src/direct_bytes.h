// Long byte strings skip the runtime's buffers: a request takes a caller's
// text by reference and sends it from where it lies; a reply's bytes are
// read from the socket straight into the caller's memory. Streams without
// the hooks copy as usual.
#pragma once

#include <cstddef>

#include "oncrpc/xdr.h"

namespace oncrpc {

// Byte strings at least this long are offered by reference on encode...
constexpr size_t kBorrowMinimum = 512;
// ...and read in place on decode.
constexpr size_t kDirectReadMinimum = 4096;

// True when `xs` took the `n` bytes at `bytes` by reference (XdrBorrow).
inline bool xdr_borrow_bytes(XdrStream* xs, const void* bytes, size_t n) {
  return xs->borrow != nullptr && xs->borrow(xs, bytes, n);
}

// XdrReadDirect of `xs`, 0 for a stream without one.
inline ptrdiff_t xdr_read_direct(XdrStream* xs, void* dst, size_t n) {
  return xs->readDirect == nullptr ? 0 : xs->readDirect(xs, dst, n);
}

}  // namespace oncrpc
