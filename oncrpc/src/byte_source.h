// Where the record reader's bytes come from: a connected socket, or a span
// of memory (for tests and fuzz targets, which then need no socket).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "oncrpc/socket.h"

namespace oncrpc {

class ByteSource {
 public:
  // Reads what is there, at most n (> 0) bytes, waiting for at least one
  // until `deadline` (past it, none is read): a byte count > 0, or an
  // IoResult (kIoClosed once the bytes have ended).
  virtual ptrdiff_t read(void* dst, size_t n, int64_t deadline) = 0;

 protected:
  ~ByteSource() = default;
};

class SocketSource final : public ByteSource {
 public:
  explicit SocketSource(intptr_t socket = -1) : socket_(socket) {}
  void reset(intptr_t socket) {
    socket_ = socket;
    waitFirst_ = false;
  }
  // The peer is about to answer: the next read waits for bytes before it
  // reads, instead of a read that finds nothing before the wait.
  void expect_reply() { waitFirst_ = true; }

  // A deadline that has passed ends the read even when bytes wait: a peer
  // that keeps the socket full cannot stretch a call past its bound by
  // more than one read's worth.
  ptrdiff_t read(void* dst, size_t n, int64_t deadline) override {
    if (deadline != kNoDeadline && clock_ms() >= deadline) return kIoTimedOut;
    if (waitFirst_) {
      waitFirst_ = false;
      int w = socket_wait(socket_, false, deadline);
      if (w != 1) return w;
    }
    return socket_recv(socket_, dst, n, deadline);
  }

 private:
  intptr_t socket_;
  bool waitFirst_ = false;
};

// `size` bytes at `data`, handed out at most `chunk` at a time (0: as many
// as are asked for), then the end as of a closed connection. Deadlines do
// not apply.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size, size_t chunk = 0)
      : at_(data), left_(size), chunk_(chunk) {}

  ptrdiff_t read(void* dst, size_t n, int64_t /*deadline*/) override {
    if (left_ == 0) return kIoClosed;
    if (chunk_ != 0 && n > chunk_) n = chunk_;
    if (n > left_) n = left_;
    std::memcpy(dst, at_, n);
    at_ += n;
    left_ -= n;
    return static_cast<ptrdiff_t>(n);
  }

  size_t left() const { return left_; }

 private:
  const uint8_t* at_;
  size_t left_;
  size_t chunk_;
};

}  // namespace oncrpc
