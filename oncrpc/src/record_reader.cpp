#include "record_reader.h"

#include <cstdlib>
#include <cstring>

#include "oncrpc/socket.h"

namespace oncrpc {

namespace {
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr size_t kHeaderSize = 4;
}  // namespace

RecordReader::~RecordReader() { std::free(buf_); }

bool RecordReader::open(intptr_t socket) {
  socket_ = socket;
  if (buf_ == nullptr) buf_ = static_cast<uint8_t*>(std::malloc(kBufferSize));
  if (buf_ == nullptr) {
    state_ = kReadFailed;
    return false;
  }
  raw_ = buf_;
  xs_.op = kXdrDecode;
  xs_.note = kNoteNone;
  xs_.cur = xs_.end = buf_;
  xs_.refill = &RecordReader::refill;
  xs_.ctx = this;
  fragmentLeft_ = 0;
  lastFragment_ = false;
  inRecord_ = false;
  state_ = kReadOk;
  return true;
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
  size_t room = kBufferSize - static_cast<size_t>(raw_ - buf_);
  if (room == 0) {
    // The decoder holds a whole buffer of unread bytes and wants more.
    state_ = kReadFailed;
    return false;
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
