// Record marking (RFC 5531 section 11) on the receiving side: a bounded
// buffer filled from the socket as the decoder needs bytes. Fragment
// headers are consumed inside refill, so the stream's cur/end never span
// one, and end never passes the end of the current record. Nothing is ever
// allocated by a length the peer sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oncrpc/xdr.h"

namespace oncrpc {

enum ReadState : uint32_t {
  kReadOk = 0,
  kReadEndOfRecord,  // the decoder wanted bytes past the record's end
  kReadClosed,       // the peer closed the connection
  kReadTimedOut,     // the deadline passed
  kReadFailed,       // socket error, or no memory for the buffer
};

class RecordReader {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;

  RecordReader() = default;
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Allocates the buffer once. False when memory ran out.
  bool open(intptr_t socket);
  // Reads into `buffer` (`size` bytes, the caller's, kept for the
  // reader's life) instead.
  void open(intptr_t socket, uint8_t* buffer, size_t size);

  void set_deadline(int64_t deadline) { deadline_ = deadline; }
  // The peer is about to answer: the next read waits for bytes first
  // rather than trying the socket and finding it empty.
  void expect_reply() { expectReply_ = true; }

  // Skip what is left of the current record, then set up stream() to
  // decode the next one. The first fragment header is read lazily, by the
  // first refill.
  bool begin_record();
  // Drain the current record to its end.
  bool skip_record();

  XdrStream* stream() { return &xs_; }
  ReadState state() const { return state_; }

  // xdr_read_direct for this reader's stream (see direct_bytes.h).
  ptrdiff_t read_direct(void* dst, size_t n);
  static bool is_reader(const XdrStream* xs) { return xs->refill == &RecordReader::refill; }

 private:
  static bool refill(XdrStream* xs, size_t need);
  bool fill();
  bool read_more();
  void reset(intptr_t socket);

  XdrStream xs_{kXdrDecode, kNoteNone, nullptr, nullptr, nullptr, nullptr};
  intptr_t socket_ = -1;
  uint8_t* buf_ = nullptr;
  size_t size_ = 0;
  bool owned_ = false;       // buf_ is ours to free
  uint8_t* raw_ = nullptr;  // end of the bytes read from the socket
  int64_t deadline_ = 0;
  uint32_t fragmentLeft_ = 0;  // bytes of the current fragment past end
  bool lastFragment_ = false;
  bool inRecord_ = false;
  bool started_ = false;  // a header of the current record was read
  bool expectReply_ = false;
  ReadState state_ = kReadOk;
};

}  // namespace oncrpc
