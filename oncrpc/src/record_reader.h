// Record marking (RFC 5531 section 11) on the receiving side: a bounded
// buffer filled from a ByteSource as the decoder needs bytes.
//
// Invariants, between any two calls:
// - buf_ <= cur <= end <= raw_ <= buf_ + size_ (cur, end: the stream's).
// - [cur, end) holds bytes of the current record only and never a record
//   mark: marks are taken out inside refill, and end never passes the end
//   of the current fragment, so a decoder cannot read past its record.
// - [end, raw_) is read but not yet released: first what has arrived of
//   the current fragment (fragmentLeft_ counts that and what is still to
//   come), then perhaps marks and later records.
// - A mark is taken only once its four bytes are all in the buffer, and
//   every other step consumes only bytes already read; so a stop at the
//   deadline leaves the reader where it stood, and a later begin_record()
//   goes on from there.
// - A fragment length is only counted down; it sizes nothing, so a hostile
//   length costs time, which the deadline bounds.
// - The buffer never grows: a decoder that holds a whole buffer unread and
//   wants more fails with kReadFailed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_source.h"
#include "oncrpc/xdr.h"

namespace oncrpc {

// Why the last refill failed; kept until begin_record().
enum ReadState : uint32_t {
  kReadOk = 0,
  kReadEndOfRecord,  // the decoder wanted bytes past the record's end
  kReadClosed,       // the peer closed the connection
  kReadTimedOut,     // the deadline passed
  kReadFailed,       // socket error, or no memory for the buffer
};

// Where the reader stands in the byte stream.
enum class ReadPhase : uint8_t {
  kIdle,      // between records: begin_record() opens the next
  kOpen,      // a record is open and none of it read: its first mark is next
  kMark,      // a fragment other than the last has ended: a mark is next
  kFragment,  // inside a fragment other than the last
  kLast,      // inside the record's last fragment
  kEnd,       // all of the record is visible; refill past it fails
};

class RecordReader {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;

  RecordReader() = default;
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Reads from `source` (the caller's, kept for the reader's life) into a
  // buffer allocated once. False when memory ran out.
  bool open(ByteSource* source);
  // Reads into `buffer` (`size` bytes, the caller's, kept likewise) instead.
  void open(ByteSource* source, uint8_t* buffer, size_t size);

  void set_deadline(int64_t deadline) { deadline_ = deadline; }

  // Skip what is left of the current record, then set up stream() to
  // decode the next one. Its first mark is read by the first refill.
  bool begin_record();
  // Drain the current record to its end.
  bool skip_record();

  XdrStream* stream() { return &xs_; }
  ReadState state() const { return state_; }
  ReadPhase phase() const { return phase_; }

 private:
  static bool refill(XdrStream* xs, size_t need);
  static ptrdiff_t read_direct(XdrStream* xs, void* dst, size_t n);
  bool fill();
  void take_mark();
  bool read_more();
  bool stop(ReadState state);
  void reset(ByteSource* source);

  XdrStream xs_{kXdrDecode, kNoteNone, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  ByteSource* source_ = nullptr;
  uint8_t* buf_ = nullptr;
  size_t size_ = 0;
  bool owned_ = false;      // buf_ is ours to free
  uint8_t* raw_ = nullptr;  // end of the bytes read from the source
  int64_t deadline_ = 0;
  uint32_t fragmentLeft_ = 0;  // bytes of the current fragment past end
  ReadPhase phase_ = ReadPhase::kIdle;
  ReadState state_ = kReadOk;
};

}  // namespace oncrpc
