#include "record_reader.h"

#include <cstdlib>
#include <cstring>

#include "direct_bytes.h"
#include "oncrpc/socket.h"

namespace oncrpc {

namespace {
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr size_t kHeaderSize = 4;
}  // namespace

RecordReader::~RecordReader() {
  if (owned_) std::free(buf_);
}

bool RecordReader::open(intptr_t socket) {
  if (buf_ == nullptr) {
    buf_ = static_cast<uint8_t*>(std::malloc(kBufferSize));
    size_ = kBufferSize;
    owned_ = buf_ != nullptr;
  }
  if (buf_ == nullptr) {
    socket_ = socket;
    state_ = kReadFailed;
    return false;
  }
  reset(socket);
  return true;
}

void RecordReader::open(intptr_t socket, uint8_t* buffer, size_t size) {
  if (owned_) std::free(buf_);
  buf_ = buffer;
  size_ = size;
  owned_ = false;
  reset(socket);
}

void RecordReader::reset(intptr_t socket) {
  socket_ = socket;
  raw_ = buf_;
  xs_.op = kXdrDecode;
  xs_.note = kNoteNone;
  xs_.cur = xs_.end = buf_;
  xs_.refill = &RecordReader::refill;
  xs_.ctx = this;
  fragmentLeft_ = 0;
  lastFragment_ = false;
  inRecord_ = false;
  expectReply_ = false;
  state_ = kReadOk;
}

bool RecordReader::begin_record() {
  // A time-out leaves the reader consistent (it only ever consumed bytes
  // it had); a close or an error ends the connection.
  if (buf_ == nullptr || state_ == kReadClosed || state_ == kReadFailed) return false;
  state_ = kReadOk;
  if (!skip_record()) return false;
  xs_.op = kXdrDecode;
  xs_.note = kNoteNone;
  xs_.cur = xs_.end;
  fragmentLeft_ = 0;
  lastFragment_ = false;
  inRecord_ = true;
  started_ = false;
  return true;
}

bool RecordReader::skip_record() {
  if (!inRecord_ || !started_) {
    // Not one byte of the record seen yet: nothing to skip.
    inRecord_ = false;
    return true;
  }
  for (;;) {
    xs_.cur = xs_.end;
    if (!fill()) break;
  }
  if (state_ != kReadEndOfRecord) return false;
  inRecord_ = false;
  state_ = kReadOk;
  return true;
}

bool RecordReader::refill(XdrStream* xs, size_t /*need*/) {
  return static_cast<RecordReader*>(xs->ctx)->fill();
}

// Makes at least one more byte of the current record visible at end.
bool RecordReader::fill() {
  if (state_ != kReadOk) return false;
  for (;;) {
    if (fragmentLeft_ > 0) {
      size_t raw = static_cast<size_t>(raw_ - xs_.end);
      if (raw > 0) {
        size_t n = raw < fragmentLeft_ ? raw : fragmentLeft_;
        xs_.end += n;
        fragmentLeft_ -= static_cast<uint32_t>(n);
        return true;
      }
      if (!read_more()) return false;
      continue;
    }
    if (lastFragment_) {
      state_ = kReadEndOfRecord;
      return false;
    }
    if (static_cast<size_t>(raw_ - xs_.end) < kHeaderSize) {
      if (!read_more()) return false;
      continue;
    }
    const uint8_t* h = xs_.end;
    uint32_t word = (static_cast<uint32_t>(h[0]) << 24) | (static_cast<uint32_t>(h[1]) << 16) |
                    (static_cast<uint32_t>(h[2]) << 8) | static_cast<uint32_t>(h[3]);
    started_ = true;
    lastFragment_ = (word & kLastFragment) != 0;
    fragmentLeft_ = word & ~kLastFragment;
    // Drop the header: what is still unread in the span moves up to meet
    // the fragment's body.
    size_t unread = static_cast<size_t>(xs_.end - xs_.cur);
    if (unread > 0) std::memmove(xs_.cur + kHeaderSize, xs_.cur, unread);
    xs_.cur += kHeaderSize;
    xs_.end += kHeaderSize;
  }
}

ptrdiff_t RecordReader::read_direct(void* dst, size_t n) {
  // Only the current fragment's bytes, and only when none of them (nor a
  // header after them) already sit in the buffer.
  if (state_ != kReadOk || expectReply_ || xs_.cur != xs_.end || raw_ != xs_.end ||
      fragmentLeft_ == 0)
    return 0;
  size_t want = n < fragmentLeft_ ? n : fragmentLeft_;
  ptrdiff_t got = socket_recv(socket_, dst, want, deadline_);
  if (got > 0) {
    fragmentLeft_ -= static_cast<uint32_t>(got);
    return got;
  }
  state_ = got == kIoTimedOut ? kReadTimedOut : got == kIoClosed ? kReadClosed : kReadFailed;
  return -1;
}

ptrdiff_t xdr_read_direct(XdrStream* xs, void* dst, size_t n) {
  if (!RecordReader::is_reader(xs)) return 0;
  return static_cast<RecordReader*>(xs->ctx)->read_direct(dst, n);
}

// Compacts the buffer and reads whatever the socket has, at least a byte.
bool RecordReader::read_more() {
  if (xs_.cur > buf_) {
    size_t keep = static_cast<size_t>(raw_ - xs_.cur);
    if (keep > 0) std::memmove(buf_, xs_.cur, keep);
    size_t shift = static_cast<size_t>(xs_.cur - buf_);
    xs_.end -= shift;
    raw_ -= shift;
    xs_.cur = buf_;
  }
  size_t room = size_ - static_cast<size_t>(raw_ - buf_);
  if (room == 0) {
    // The decoder holds a whole buffer of unread bytes and wants more.
    state_ = kReadFailed;
    return false;
  }
  if (expectReply_) {
    // Right after a request the answer is not there yet: wait, then read,
    // instead of a read that finds nothing before the wait.
    expectReply_ = false;
    int w = socket_wait(socket_, false, deadline_);
    if (w != 1) {
      state_ = w == kIoTimedOut ? kReadTimedOut : kReadFailed;
      return false;
    }
  }
  ptrdiff_t got = socket_recv(socket_, raw_, room, deadline_);
  if (got > 0) {
    raw_ += got;
    return true;
  }
  state_ = got == kIoTimedOut ? kReadTimedOut : got == kIoClosed ? kReadClosed : kReadFailed;
  return false;
}

}  // namespace oncrpc
