// The record reader and the reply and call header parses over bytes in
// memory: every fragment layout and read size, exactly, with no socket and
// no clock.
#include "record_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_source.h"
#include "client_internal.h"
#include "peers.h"
#include "server_internal.h"

using namespace oncrpc;
using namespace oncrpc_test;

namespace {

constexpr uint32_t kXid = 0x2A2A0001;

// A counted text decoded into the caller's own room, then a word.
struct Text {
  char* bytes;
  uint32_t room;
  uint32_t length;
  uint32_t after;
};

int xdr_text(XdrStream* xs, void* p) {
  auto* t = static_cast<Text*>(p);
  return xdr_counted_bytes(xs, &t->bytes, &t->length, t->room) && xdr_uint32(xs, &t->after);
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return s;
}

Bytes text_reply(uint32_t xid, const std::string& text) {
  Wire w = accepted_reply(xid, 0);
  w.u32(static_cast<uint32_t>(text.size())).raw(text.data(), text.size());
  while (w.bytes.size() % 4 != 0) w.bytes.push_back(0);
  w.u32(0xC0FFEE);
  return w.bytes;
}

// Notes where each read put its bytes, over a MemorySource.
class WatchedSource final : public ByteSource {
 public:
  WatchedSource(const Bytes& bytes, size_t chunk) : inner_(bytes.data(), bytes.size(), chunk) {}
  ptrdiff_t read(void* dst, size_t n, int64_t deadline) override {
    ptrdiff_t got = inner_.read(dst, n, deadline);
    if (got > 0) targets.push_back(static_cast<const char*>(dst));
    return got;
  }
  size_t left() const { return inner_.left(); }
  std::vector<const char*> targets;

 private:
  MemorySource inner_;
};

struct Received {
  CallStatus status;
  std::string text;
  uint32_t after;
  bool inPlace;  // some read went straight into the caller's room
};

Received receive(const Bytes& stream, size_t chunk, size_t room, size_t buffer = 4096) {
  WatchedSource source(stream, chunk);
  std::vector<uint8_t> replyBuffer(buffer);
  RecordReader in;
  in.open(&source, replyBuffer.data(), replyBuffer.size());
  std::vector<char> caller(room + 1);
  Text t{caller.data(), static_cast<uint32_t>(room), 0, 0};
  uint32_t note = kNoteNone;
  Received r{receive_reply(in, kXid, &xdr_text, &t, &note), "", t.after, false};
  r.text.assign(caller.data(), t.length <= room ? t.length : 0);
  for (const char* at : source.targets) {
    if (at >= caller.data() && at < caller.data() + caller.size()) r.inPlace = true;
  }
  return r;
}

TEST(RecordReaderOverMemory, AnyFragmentLayoutAndReadSizeDecodesTheSame) {
  const std::string text = pattern(9000);
  const Bytes body = text_reply(kXid, text);
  std::vector<size_t> ones(64, 1);
  std::vector<size_t> emptyAndOne;
  for (size_t i = 0; i < 40; ++i) emptyAndOne.push_back(i % 2);
  struct Layout {
    const char* name;
    std::vector<size_t> sizes;
    bool stale;  // a fragmented reply to another xid comes first
  };
  const Layout layouts[] = {
      {"one fragment", {}, false},
      {"1-byte fragments through the header", ones, false},
      {"empty and 1-byte fragments", emptyAndOne, false},
      {"empty first and last fragments", {0, kRest}, false},
      {"a boundary inside the length word", {26}, false},
      {"boundaries inside the long text", {100, 4000, 1, 3000}, false},
      {"after a stale reply", {5, 0, 7}, true},
  };
  for (const Layout& l : layouts) {
    Bytes stream;
    if (l.stale) stream = fragments(text_reply(kXid - 1, "stale"), {3, 0, 9});
    Bytes wanted = fragments(body, l.sizes);
    stream.insert(stream.end(), wanted.begin(), wanted.end());
    for (size_t chunk : {0, 1, 3, 4, 5, 4097}) {
      SCOPED_TRACE(std::string(l.name) + ", reads of " + std::to_string(chunk));
      Received r = receive(stream, chunk, text.size());
      ASSERT_EQ(r.status, kCallSuccess);
      EXPECT_EQ(r.text, text);
      EXPECT_EQ(r.after, 0xC0FFEEu);
    }
  }
}

TEST(RecordReaderOverMemory, LongTextsAreReadIntoTheCallersRoom) {
  const std::string text = pattern(50000);
  const Bytes stream = fragments(text_reply(kXid, text), {60, 20000});
  Received r = receive(stream, 0, text.size(), 1024);
  ASSERT_EQ(r.status, kCallSuccess);
  EXPECT_EQ(r.text, text);
  EXPECT_TRUE(r.inPlace);
  // A short text comes through the reader's buffer.
  Received shortText = receive(fragments(text_reply(kXid, "short"), {}), 0, 100, 1024);
  ASSERT_EQ(shortText.status, kCallSuccess);
  EXPECT_FALSE(shortText.inPlace);
}

TEST(RecordReaderOverMemory, EveryTruncationIsAClosedConnection) {
  const std::string text = pattern(300);
  // The last fragment carries data, so no prefix holds the whole result.
  const Bytes stream = fragments(text_reply(kXid, text), {1, 0, 30, 200});
  for (size_t chunk : {0, 1, 7}) {
    for (size_t cut = 0; cut < stream.size(); ++cut) {
      SCOPED_TRACE("reads of " + std::to_string(chunk) + ", cut at " + std::to_string(cut));
      Bytes prefix(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
      ASSERT_EQ(receive(prefix, chunk, text.size()).status, kCallCantReceive);
    }
  }
}

TEST(RecordReaderOverMemory, LengthsUpTo2GiBSizeNothing) {
  const Bytes body = text_reply(kXid, "x");
  struct Case {
    const char* name;
    uint32_t mark;
    size_t keep;  // bytes of the body that follow the mark
    CallStatus expected;
  };
  const Case cases[] = {
      {"last fragment of 2^31-1 bytes, result complete", 0xFFFFFFFFu, body.size(), kCallSuccess},
      {"fragment of 2^31-1 bytes, result complete", 0x7FFFFFFFu, body.size(), kCallSuccess},
      {"last fragment of 2^31-1 bytes cut in the result", 0xFFFFFFFFu, body.size() - 2,
       kCallCantReceive},
      {"last fragment of 2^31-1 bytes cut in the header", 0xFFFFFFFFu, 6, kCallCantReceive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = Wire().u32(c.mark).bytes;
    stream.insert(stream.end(), body.begin(), body.begin() + static_cast<ptrdiff_t>(c.keep));
    MemorySource source(stream.data(), stream.size());
    uint8_t buffer[256];
    RecordReader in;
    in.open(&source, buffer, sizeof buffer);
    char room[8];
    Text t{room, sizeof room, 0, 0};
    uint32_t note = kNoteNone;
    ASSERT_EQ(receive_reply(in, kXid, &xdr_text, &t, &note), c.expected);
    if (c.expected == kCallSuccess) {
      EXPECT_EQ(t.after, 0xC0FFEEu);
      // The rest of the record never arrives: skipping it meets the end.
      EXPECT_FALSE(in.skip_record());
      EXPECT_EQ(in.state(), kReadClosed);
    }
  }
}

// Bytes in memory that stop once, as a silent peer does, at `pause`.
class PausingSource final : public ByteSource {
 public:
  PausingSource(const Bytes& bytes, size_t pause) : bytes_(bytes), pause_(pause) {}
  ptrdiff_t read(void* dst, size_t n, int64_t) override {
    if (at_ == pause_) {
      pause_ = SIZE_MAX;
      return kIoTimedOut;
    }
    size_t end = pause_ < bytes_.size() ? pause_ : bytes_.size();
    if (at_ == end) return kIoClosed;
    if (n > end - at_) n = end - at_;
    std::memcpy(dst, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<ptrdiff_t>(n);
  }

 private:
  Bytes bytes_;
  size_t pause_;
  size_t at_ = 0;
};

Bytes call_record(uint32_t xid, uint32_t procedure, const std::vector<size_t>& sizes) {
  Wire w;
  w.u32(xid).u32(0).u32(2).u32(300364).u32(1).u32(procedure).u32(0).u32(0).u32(0).u32(0);
  w.u32(0xA11CE);  // an argument the server leaves unread
  return fragments(w.bytes, sizes);
}

TEST(RecordReaderOverMemory, AStopLeavesTheReaderWhereItStood) {
  Bytes stream = call_record(1, 4, {2, 0, 10});
  const size_t first = stream.size();
  Bytes second = call_record(2, 5, {});
  stream.insert(stream.end(), second.begin(), second.end());
  const size_t headerEnd = first - 4;  // the unread argument is the last word
  for (size_t pause = 1; pause < first; ++pause) {
    SCOPED_TRACE("stopped after " + std::to_string(pause) + " bytes");
    PausingSource source(stream, pause);
    RecordReader in;
    ASSERT_TRUE(in.open(&source));
    CallHeader h{};
    if (pause < headerEnd) {
      ASSERT_FALSE(read_call(in, &h));
      EXPECT_EQ(in.state(), kReadTimedOut);
      // A mark not yet whole was not taken: the same call is read again.
      // Past it, the next call skips what is left of the first.
      ASSERT_TRUE(read_call(in, &h));
      EXPECT_EQ(h.xid, pause < 4 ? 1u : 2u);
      EXPECT_EQ(h.procedure, pause < 4 ? 4u : 5u);
    } else {
      ASSERT_TRUE(read_call(in, &h));
      EXPECT_EQ(h.xid, 1u);
      // The stop comes while the argument is skipped; the skip goes on.
      ASSERT_FALSE(read_call(in, &h));
      EXPECT_EQ(in.state(), kReadTimedOut);
      ASSERT_TRUE(read_call(in, &h));
      EXPECT_EQ(h.xid, 2u);
    }
  }
}

TEST(RecordReaderOverMemory, CallsBackToBackInAnyReadSize) {
  Bytes stream;
  for (uint32_t i = 1; i <= 3; ++i) {
    Bytes call =
        call_record(i, 10 + i, i == 2 ? std::vector<size_t>(44, 1) : std::vector<size_t>{});
    stream.insert(stream.end(), call.begin(), call.end());
  }
  for (size_t chunk : {0, 1, 3}) {
    SCOPED_TRACE("reads of " + std::to_string(chunk));
    MemorySource source(stream.data(), stream.size(), chunk);
    RecordReader in;
    ASSERT_TRUE(in.open(&source));
    CallHeader h{};
    for (uint32_t i = 1; i <= 3; ++i) {
      ASSERT_TRUE(read_call(in, &h));
      EXPECT_EQ(h.xid, i);
      EXPECT_EQ(h.procedure, 10 + i);
      EXPECT_EQ(h.program, 300364u);
    }
    EXPECT_FALSE(read_call(in, &h));
    EXPECT_EQ(in.state(), kReadClosed);
    EXPECT_EQ(source.left(), 0u);
  }
}

}  // namespace
