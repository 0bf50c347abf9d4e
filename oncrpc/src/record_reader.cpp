#include "record_reader.h"

#include <cstdlib>
#include <cstring>

#include "oncrpc/big_endian.h"

namespace oncrpc {

namespace {
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr size_t kMarkSize = 4;

ReadState from_io(ptrdiff_t result) {
  return result == kIoTimedOut ? kReadTimedOut : result == kIoClosed ? kReadClosed : kReadFailed;
}
}  // namespace

RecordReader::~RecordReader() {
  if (owned_) std::free(buf_);
}

bool RecordReader::open(ByteSource* source) {
  if (buf_ == nullptr) {
    buf_ = static_cast<uint8_t*>(std::malloc(kBufferSize));
    size_ = kBufferSize;
    owned_ = buf_ != nullptr;
  }
  if (buf_ == nullptr) {
    source_ = source;
    state_ = kReadFailed;
    return false;
  }
  reset(source);
  return true;
}

void RecordReader::open(ByteSource* source, uint8_t* buffer, size_t size) {
  if (owned_) std::free(buf_);
  buf_ = buffer;
  size_ = size;
  owned_ = false;
  reset(source);
}

void RecordReader::reset(ByteSource* source) {
  source_ = source;
  raw_ = buf_;
  xs_.op = kXdrDecode;
  xs_.note = kNoteNone;
  xs_.cur = xs_.end = buf_;
  xs_.refill = &RecordReader::refill;
  xs_.ctx = this;
  xs_.borrow = nullptr;
  xs_.readDirect = &RecordReader::read_direct;
  fragmentLeft_ = 0;
  phase_ = ReadPhase::kIdle;
  state_ = kReadOk;
}

bool RecordReader::stop(ReadState state) {
  state_ = state;
  return false;
}

bool RecordReader::begin_record() {
  // A time-out leaves the reader consistent (see the invariants); a close
  // or an error ends the connection.
  if (buf_ == nullptr || state_ == kReadClosed || state_ == kReadFailed) return false;
  state_ = kReadOk;
  if (!skip_record()) return false;
  xs_.op = kXdrDecode;
  xs_.note = kNoteNone;
  xs_.cur = xs_.end;
  fragmentLeft_ = 0;
  phase_ = ReadPhase::kOpen;
  return true;
}

bool RecordReader::skip_record() {
  if (phase_ == ReadPhase::kIdle || phase_ == ReadPhase::kOpen) {
    // Not one byte of the record seen yet: nothing to skip.
    phase_ = ReadPhase::kIdle;
    return true;
  }
  for (;;) {
    xs_.cur = xs_.end;
    if (!fill()) break;
  }
  if (state_ != kReadEndOfRecord) return false;
  phase_ = ReadPhase::kIdle;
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
    switch (phase_) {
      case ReadPhase::kFragment:
      case ReadPhase::kLast: {
        if (fragmentLeft_ == 0) {
          phase_ = phase_ == ReadPhase::kLast ? ReadPhase::kEnd : ReadPhase::kMark;
          continue;
        }
        size_t raw = static_cast<size_t>(raw_ - xs_.end);
        if (raw == 0) {
          if (!read_more()) return false;
          continue;
        }
        size_t n = raw < fragmentLeft_ ? raw : fragmentLeft_;
        xs_.end += n;
        fragmentLeft_ -= static_cast<uint32_t>(n);
        return true;
      }
      case ReadPhase::kOpen:
      case ReadPhase::kMark:
        if (static_cast<size_t>(raw_ - xs_.end) < kMarkSize) {
          if (!read_more()) return false;
          continue;
        }
        take_mark();
        continue;
      case ReadPhase::kIdle:
      case ReadPhase::kEnd:
        return stop(kReadEndOfRecord);
    }
  }
}

// The mark at end opens the next fragment. What is still unread in the
// span moves up over the mark to meet the fragment's body.
void RecordReader::take_mark() {
  uint32_t word = load_be32(xs_.end);
  phase_ = (word & kLastFragment) != 0 ? ReadPhase::kLast : ReadPhase::kFragment;
  fragmentLeft_ = word & ~kLastFragment;
  size_t unread = static_cast<size_t>(xs_.end - xs_.cur);
  if (unread > 0) std::memmove(xs_.cur + kMarkSize, xs_.cur, unread);
  xs_.cur += kMarkSize;
  xs_.end += kMarkSize;
}

ptrdiff_t RecordReader::read_direct(XdrStream* xs, void* dst, size_t n) {
  RecordReader* self = static_cast<RecordReader*>(xs->ctx);
  // Only the current fragment's bytes, and only when none of them (nor a
  // mark after them) already sit in the buffer.
  if (self->state_ != kReadOk || xs->cur != xs->end || self->raw_ != xs->end ||
      self->fragmentLeft_ == 0)
    return 0;
  size_t want = n < self->fragmentLeft_ ? n : self->fragmentLeft_;
  ptrdiff_t got = self->source_->read(dst, want, self->deadline_);
  if (got > 0) {
    self->fragmentLeft_ -= static_cast<uint32_t>(got);
    return got;
  }
  self->stop(from_io(got));
  return -1;
}

// Compacts the buffer and reads whatever the source has, at least a byte.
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
  if (room == 0) return stop(kReadFailed);
  ptrdiff_t got = source_->read(raw_, room, deadline_);
  if (got > 0) {
    raw_ += got;
    return true;
  }
  return stop(from_io(got));
}

}  // namespace oncrpc
