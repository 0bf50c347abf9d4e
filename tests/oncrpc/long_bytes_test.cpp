// Long byte strings take the runtime's by-reference and in-place paths:
// requests send a caller's long text from where it lies, replies read long
// strings from the socket straight into the caller's buffer. The bytes on
// the wire and in the buffer must be exactly those of the short paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_server.h"
#include "oncrpc/client.h"
#include "oncrpc/xdr.h"

using namespace testsupport;

namespace {

// Makes calls with strings of 511 to 10001 bytes and compares the argument bytes the fake server
// recorded, or the caller's buffer after decoding, with independently built ones. The XDR routines
// put integers around or after the strings, so a wrong length or fill shows up as a shifted
// integer. Reply buffers belong to the test and end in eight '#' bytes that reveal a write past
// the allowed room. The fixture starts the layer before each test and shuts it down afterwards.
struct Texts {
  char* a;
  uint32_t aLength;
  char* b;
  uint32_t bLength;
};

// Used for encoding only. Each string's own length is passed as its maximum, so the limit cannot
// be what makes it fail.
int xdr_texts(oncrpc::XdrStream* xs, void* p) {
  auto* t = static_cast<Texts*>(p);
  int32_t before = 7, between = 8, after = 9;
  return oncrpc::xdr_int32(xs, &before) &&
         oncrpc::xdr_counted_bytes(xs, &t->a, &t->aLength, t->aLength) &&
         oncrpc::xdr_int32(xs, &between) &&
         oncrpc::xdr_counted_bytes(xs, &t->b, &t->bLength, t->bLength) &&
         oncrpc::xdr_int32(xs, &after);
}

// bytes points at the test's buffer before the call, so decoding fills it in place; room is the
// most it may take.
struct Text {
  char* bytes;
  uint32_t room;
  int32_t after;
};

int xdr_text(oncrpc::XdrStream* xs, void* p) {
  auto* t = static_cast<Text*>(p);
  uint32_t length = 0;
  return oncrpc::xdr_counted_bytes(xs, &t->bytes, &length, t->room) &&
         oncrpc::xdr_int32(xs, &t->after);
}

int xdr_nothing(oncrpc::XdrStream*, void*) { return 1; }

// As 31 is odd, the values run through all 256 bytes before repeating, zero included, so code that
// stops at a NUL would be caught. The seed keeps the texts of one request apart.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return s;
}

class LongBytes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(oncrpc::layer_init(0), 0); }
  void TearDown() override { oncrpc::layer_exit(); }
  // Must stay ahead of the override, which takes its port from it.
  FakeServer fake;
  PmapOverride override{fake.port()};
};

TEST_F(LongBytes, LongRequestTextsGoOutAsTheyStand) {
  // These need 1, 0 and 3 bytes of fill, and the second text, with 5003 bytes, needs 1.
  for (size_t lengthA : {511u, 512u, 601u}) {
    std::string a = pattern(lengthA, 1), b = pattern(5003, 2);
    Texts t{a.data(), static_cast<uint32_t>(a.size()), b.data(), static_cast<uint32_t>(b.size())};
    fake.reply(1, {});
    oncrpc::Client* c = oncrpc::client_create("127.0.0.1", 300364, 1, "tcp");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(oncrpc::client_call(c, 1, xdr_texts, &t, xdr_nothing, nullptr, 5, 0),
              oncrpc::kCallSuccess);
    oncrpc::client_destroy(c);
    ASSERT_FALSE(fake.calls().empty());
    Bytes expected = words({7}) + counted(a) + words({8}) + counted(b) + words({9});
    // The recorded calls build up over the loop, so the last one belongs to this length.
    EXPECT_EQ(fake.calls().back().args, expected) << lengthA;
  }
}

TEST_F(LongBytes, LongReplyStringsLandWholeAcrossFragments) {
  std::string text = pattern(10001, 3);  // odd length: three bytes of fill
  // From one byte per fragment up to a size larger than the whole reply, which then travels as a
  // single fragment.
  for (size_t fragment : {1u, 3u, 1000u, 4096u, 65536u}) {
    fake.respond(2, [&](const RecordedCall& c) {
      return fragmented_reply(c.xid, counted(text) + words({42}), fragment);
    });
    std::string buffer(10001 + 8, '#');
    Text t{buffer.data(), 10001, 0};
    oncrpc::Client* c = oncrpc::client_create("127.0.0.1", 300364, 1, "tcp");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(oncrpc::client_call(c, 2, xdr_nothing, nullptr, xdr_text, &t, 5, 0),
              oncrpc::kCallSuccess)
        << fragment;
    oncrpc::client_destroy(c);
    EXPECT_EQ(buffer.substr(0, 10001), text) << fragment;
    EXPECT_EQ(buffer.substr(10001), std::string(8, '#')) << fragment;
    EXPECT_EQ(t.after, 42) << fragment;
  }
}

TEST_F(LongBytes, ReplyCutShortInsideALongString) {
  std::string text = pattern(9000, 4);
  fake.respond(2, [&](const RecordedCall& c) {
    Bytes whole = accepted_reply(c.xid, counted(text) + words({42}));
    // The cut falls inside the string while the record still announces its full length, so the
    // call waits and times out instead of failing to decode.
    whole.resize(whole.size() / 2);  // the rest never comes
    return whole;
  });
  std::string buffer(9000 + 8, '#');
  Text t{buffer.data(), 9000, 0};
  oncrpc::Client* c = oncrpc::client_create("127.0.0.1", 300364, 1, "tcp");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(oncrpc::client_call(c, 2, xdr_nothing, nullptr, xdr_text, &t, 1, 0),
            oncrpc::kCallTimedOut);
  oncrpc::client_destroy(c);
  // Only the guard bytes are checked, since part of the text may already have been written before
  // the timeout.
  EXPECT_EQ(buffer.substr(9000), std::string(8, '#'));
}

TEST_F(LongBytes, LongReplyStringAboveItsMaximumFails) {
  std::string text = pattern(8192, 5);
  fake.respond(
      2, [&](const RecordedCall& c) { return accepted_reply(c.xid, counted(text) + words({42})); });
  std::string buffer(8191 + 8, '#');
  // One byte less than the text's 8192, the smallest excess there is.
  Text t{buffer.data(), 8191, 0};
  oncrpc::Client* c = oncrpc::client_create("127.0.0.1", 300364, 1, "tcp");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(oncrpc::client_call(c, 2, xdr_nothing, nullptr, xdr_text, &t, 5, 0),
            oncrpc::kCallCantDecodeResult);
  oncrpc::client_destroy(c);
  // The text area must be untouched as well: the length is refused before any byte is stored.
  EXPECT_EQ(buffer, std::string(8191 + 8, '#'));
}

}  // namespace
