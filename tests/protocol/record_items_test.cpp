// Golden bytes of the shared record pieces, in both directions.
#include "protocol/record_items.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "fake_server.h"
#include "oncrpc/xdr.h"
#include "protocol/common_records.h"

using namespace testsupport;
using namespace talvane;

namespace {

// The bytes are copied out because the buffer ends with this call. A failed encode is reported but
// does not stop the test, which then compares whatever was written.
template <auto Routine, class Record>
Bytes encode(Record* record) {
  oncrpc::XdrEncodeBuffer buffer;
  EXPECT_TRUE(Routine(buffer.stream(), record));
  return Bytes(buffer.bytes(), buffer.bytes() + buffer.size());
}

// Memory that the routine allocates for the record is left to the caller, who releases it with
// xdr_free, after a failed decode as well.
template <auto Routine, class Record>
bool decode(const Bytes& bytes, Record* record) {
  oncrpc::XdrStream xs;
  oncrpc::xdr_memory_decoder(&xs, bytes.data(), bytes.size());
  return Routine(&xs, record) != 0;
}

TEST(Idioms, CredentialsLeadWithTheirLengths) {
  char domain[] = "QUJD";  // four characters and the NUL
  char user[] = "dXNlcg==";
  // The lengths count the NUL (4 + 1 and 8 + 1) and go out ahead of both texts, though the record
  // keeps each beside its text. Each text then repeats its count and is padded with zeros to a
  // multiple of four: 5 bytes take 8, and 9 take 12.
  ValueRequest r{{0, domain, 5, user, 9}, 7};
  Bytes expected = words({5, 9, 0}) + words({5}) + Bytes{'Q', 'U', 'J', 'D', 0, 0, 0, 0} +
                   words({9}) + Bytes{'d', 'X', 'N', 'l', 'c', 'g', '=', '=', 0, 0, 0, 0} +
                   words({7});
  EXPECT_EQ(hex(encode<xdr_ValueRequest>(&r)), hex(expected));
}

TEST(Idioms, ReservedWordDecodeChecksTheLowByte) {
  ReservedWordRequest r{};
  // 256 is 0x100, whose low byte is 0, so it passes and the whole word is kept; 0x12345601 fails
  // on its low byte 01.
  EXPECT_TRUE(decode<xdr_ReservedWordRequest>(words({256}), &r));
  EXPECT_EQ(r.reservedWord, 256);
  EXPECT_FALSE(decode<xdr_ReservedWordRequest>(words({1}), &r));
  EXPECT_FALSE(decode<xdr_ReservedWordRequest>(words({0x12345601}), &r));
  // Encoding sends the word as it stands.
  ReservedWordRequest one{1};
  EXPECT_EQ(hex(encode<xdr_ReservedWordRequest>(&one)), hex(words({1})));
}

TEST(Idioms, OptionalIntegers) {
  ValueReply absent{0, nullptr};
  EXPECT_EQ(hex(encode<xdr_ValueReply>(&absent)), hex(words({0, 0})));
  int32_t v = -2;
  ValueReply present{-126, &v};
  EXPECT_EQ(hex(encode<xdr_ValueReply>(&present)), hex(words({0xFFFFFF82u, 1, 0xFFFFFFFEu})));

  // The null pointer makes the decoder allocate the integer; xdr_free releases it and puts the
  // null back.
  ValueReply back{};
  ASSERT_TRUE(decode<xdr_ValueReply>(words({0, 1, 42}), &back));
  ASSERT_NE(back.value, nullptr);
  EXPECT_EQ(*back.value, 42);
  oncrpc::xdr_free(xdr_as_proc<xdr_ValueReply>, &back);
  EXPECT_EQ(back.value, nullptr);

  // A presence flag other than 0 or 1 is no optional item.
  ValueReply bad{};
  EXPECT_FALSE(decode<xdr_ValueReply>(words({0, 2, 42}), &bad));
  oncrpc::xdr_free(xdr_as_proc<xdr_ValueReply>, &bad);
}

TEST(Idioms, ArgumentTextCountMustNotExceedItsLength) {
  // A decoded record keeps its leading length; a longer count fails it.
  CallerCredentials c{};
  // The leading 5 matches the text's own count, NUL included; further down, a leading 4 against a
  // count of 5 fails.
  Bytes ok = words({5, 1, 0}) + counted(std::string("ABCD\0", 5)) + counted(std::string(1, '\0'));
  ASSERT_TRUE(decode<xdr_CallerCredentials>(ok, &c));
  EXPECT_EQ(c.callerDomainLength, 5u);
  EXPECT_EQ(std::memcmp(c.callerDomain, "ABCD", 5), 0);
  oncrpc::xdr_free(xdr_as_proc<xdr_CallerCredentials>, &c);

  CallerCredentials longer{};
  Bytes bad = words({4, 1, 0}) + counted(std::string("ABCD\0", 5)) + counted(std::string(1, '\0'));
  EXPECT_FALSE(decode<xdr_CallerCredentials>(bad, &longer));
  oncrpc::xdr_free(xdr_as_proc<xdr_CallerCredentials>, &longer);
}

// A reply text bounded by its own length item and by the caller's room.
struct TextReply {
  int32_t* length;
  char* text;
  uint32_t room;
  uint32_t count = 0;
};
// The length item has to come first: it is the bound for the text, and && reads r->length only
// after the decoder has set it.
int xdr_text_reply(XdrStream* xs, TextReply* r) {
  return xdr_optional_int(xs, &r->length) &&
         xdr_reply_text(xs, &r->text, r->length, r->room, &r->count,
                        talvane::LengthOverRoom::kBytesDecide);
}

struct TextCase {
  const char* what;
  Bytes wire;
  uint32_t room;
  bool ok;
  uint32_t note;
  size_t written;        // bytes of the text in the buffer on success
  size_t untouchedFrom;  // from here on the buffer holds what it held
};

TEST(Idioms, ReplyTextNeverPastTheRoom) {
  // An absent length item acts as a bound of 0, so three bytes fail and an empty text passes.
  // Going over the room sets kNoteRoomExceeded; going over the text's own bound, such as 3 bytes
  // against 2, fails without a note.
  const TextCase cases[] = {
      {"fits", words({1, 6}) + counted("abcdef"), 8, true, 0, 6, 6},
      {"exactly the room", words({1, 8}) + counted("abcdefgh"), 8, true, 0, 8, 8},
      {"shorter than its bound", words({1, 6}) + counted("abc"), 8, true, 0, 3, 3},
      {"longer than the room", words({1, 9}) + counted("abcdefghi"), 8, false,
       oncrpc::kNoteRoomExceeded, 0, 0},
      {"longer than its bound", words({1, 2}) + counted("abc"), 8, false, 0, 0, 0},
      {"bytes without a bound", words({0}) + counted("abc"), 8, false, 0, 0, 0},
      {"empty without a bound", words({0}) + counted(""), 8, true, 0, 0, 0},
      {"no room given", words({1, 3}) + counted("abc"), 0, false, oncrpc::kNoteRoomExceeded, 0, 0},
      // A truncated text may have landed in part, never past its count.
      {"count word truncated", words({1, 6}) + words({6}) + Bytes{'a', 'b'}, 8, false, 0, 0, 2},
  };
  for (const TextCase& c : cases) {
    // Four bytes more than the largest room in the cases, so a write past byte 7 would replace a
    // '#' and show.
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    TextReply r{nullptr, buffer, c.room};
    oncrpc::XdrStream xs;
    oncrpc::xdr_memory_decoder(&xs, c.wire.data(), c.wire.size());
    EXPECT_EQ(xdr_text_reply(&xs, &r) != 0, c.ok) << c.what;
    EXPECT_EQ(xs.note, c.note) << c.what;
    if (c.ok) {
      for (size_t i = 0; i < c.written; ++i) EXPECT_EQ(buffer[i], "abcdefgh"[i]) << c.what;
      EXPECT_EQ(r.count, c.written) << c.what;
    }
    for (size_t i = c.untouchedFrom; i < sizeof buffer; ++i)
      EXPECT_EQ(buffer[i], '#') << c.what << " byte " << i;
    // The buffer is on the stack, so it is taken out of the record before xdr_free, which still
    // has to release the length item.
    r.text = nullptr;
    oncrpc::xdr_free(xdr_as_proc<xdr_text_reply>, &r);
  }
}

TEST(Idioms, ReplyTextWithoutACallerBufferIsSkipped) {
  TextReply r{nullptr, nullptr, 0};
  // The five bytes and their three of padding must be consumed, or the next read would not land on
  // 77. A room of 0 is no failure without a buffer, though it is with one.
  Bytes wire = words({1, 5}) + counted("abcde") + words({77});
  oncrpc::XdrStream xs;
  oncrpc::xdr_memory_decoder(&xs, wire.data(), wire.size());
  ASSERT_TRUE(xdr_text_reply(&xs, &r));
  EXPECT_EQ(r.text, nullptr);
  int32_t after = 0;
  ASSERT_TRUE(oncrpc::xdr_int32(&xs, &after));
  EXPECT_EQ(after, 77);
  oncrpc::xdr_free(xdr_as_proc<xdr_text_reply>, &r);
}

// The two rules for a length item above the room, with bytes that fit.
TEST(Idioms, ALengthItemAboveTheRoomByRule) {
  // The item says 12 and the room is 8, but the text has 3 bytes: one rule accepts it with a count
  // of 3, the other refuses it on the item alone.
  const Bytes wire = words({1, 12}) + counted("abc");
  for (auto rule : {talvane::LengthOverRoom::kBytesDecide, talvane::LengthOverRoom::kRefused}) {
    const bool refused = rule == talvane::LengthOverRoom::kRefused;
    SCOPED_TRACE(refused ? "refused" : "bytes decide");
    char buffer[8] = {};
    char* text = buffer;
    int32_t* length = nullptr;
    uint32_t count = 0;
    oncrpc::XdrStream xs;
    oncrpc::xdr_memory_decoder(&xs, wire.data(), wire.size());
    ASSERT_TRUE(xdr_optional_int(&xs, &length));
    EXPECT_EQ(xdr_reply_text(&xs, &text, length, sizeof buffer, &count, rule) != 0, !refused);
    EXPECT_EQ(xs.note, refused ? oncrpc::kNoteRoomExceeded : oncrpc::kNoteNone);
    EXPECT_EQ(count, refused ? 0u : 3u);
    std::free(length);
  }
}

int xdr_char_vector4(XdrStream* xs, char* v) {
  return oncrpc::xdr_fixed_vector(xs, v, 4, 1, &oncrpc::xdr_char_element);
}

TEST(Idioms, FixedCharacterVectorAndCountedArray) {
  char name[4] = {'a', 'b', '\0', char(0xE9)};
  oncrpc::XdrEncodeBuffer buffer;
  ASSERT_TRUE(xdr_char_vector4(buffer.stream(), name));
  // Each character takes a whole word and is sign-extended: 0xE9 is -23 as a signed char and
  // becomes 0xFFFFFFE9. A fixed vector carries no count, unlike the array below, whose first word
  // is 3.
  EXPECT_EQ(hex(Bytes(buffer.bytes(), buffer.bytes() + buffer.size())),
            hex(words({'a', 'b', 0, 0xFFFFFFE9u})));

  int32_t values[3] = {1, -1, 3};
  int32_t* array = values;
  uint32_t count = 3;
  oncrpc::XdrEncodeBuffer out;
  ASSERT_TRUE(oncrpc::xdr_counted_array(out.stream(), reinterpret_cast<char**>(&array), &count, 3,
                                        4, reinterpret_cast<XdrProc>(oncrpc::xdr_int32), 0));
  EXPECT_EQ(hex(Bytes(out.bytes(), out.bytes() + out.size())), hex(words({3, 1, 0xFFFFFFFFu, 3})));
}

}  // namespace
