// Record routines decoded from bytes alone: a failed list reply leaves
// nothing allocated behind, and a decoded text holds the count that came.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_server.h"
#include "protocol/tasks_records.h"

using testsupport::Bytes;
using testsupport::counted;
using testsupport::words;
using testsupport::operator+;

namespace {

struct Decoded {
  int ok;
  uint32_t note;
  talvane::ListReply reply;
};

Decoded decode_list_reply(const Bytes& bytes, char* buffer, uint32_t room) {
  const talvane::ReplyDecoding decoding{room, nullptr};
  Decoded d{};
  d.reply.data = buffer;
  d.reply.dataDecoding = &decoding;
  oncrpc::XdrStream xs;
  oncrpc::xdr_memory_decoder(&xs, bytes.data(), bytes.size());
  d.ok = talvane::xdr_ListReply(&xs, &d.reply);
  d.note = xs.note;
  d.reply.dataDecoding = nullptr;  // the decoding ends here
  return d;
}

TEST(ListReplyRecord, FailedDecodeReleasesTheSize) {
  const struct {
    const char* what;
    Bytes bytes;
    uint32_t note;
  } cases[] = {
      {"longer than the room", words({1, 12, 0}) + counted("ABCDEFGHIJKL"),
       oncrpc::kNoteRoomExceeded},
      {"longer than its dataSize", words({1, 2, 0}) + counted("ABC"), oncrpc::kNoteNone},
      {"cut short", words({1, 8, 0, 8, 0x41424344}), oncrpc::kNoteNone},
      {"no status", words({1, 8}), oncrpc::kNoteNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[8];
    Decoded d = decode_list_reply(c.bytes, buffer, sizeof buffer);
    EXPECT_EQ(d.ok, 0);
    EXPECT_EQ(d.note, c.note);
    EXPECT_EQ(d.reply.dataSize, nullptr);
  }
}

TEST(ListReplyRecord, FreeKeepsTheCallersBytes) {
  char buffer[8] = {};
  Decoded d = decode_list_reply(words({1, 3, 0}) + counted("abc"), buffer, sizeof buffer);
  ASSERT_EQ(d.ok, 1);
  ASSERT_NE(d.reply.dataSize, nullptr);
  EXPECT_EQ(*d.reply.dataSize, 3);
  // Freeing releases the size only; the data pointer is the caller's.
  oncrpc::xdr_free(talvane::xdr_as_proc<talvane::xdr_ListReply>, &d.reply);
  EXPECT_EQ(d.reply.dataSize, nullptr);
  EXPECT_EQ(d.reply.data, buffer);
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(TaskTextRecord, DecodedTextHoldsTheCountThatCame) {
  // Remove request: lengths 1, 1 and a name length of 10, reserved word,
  // two one-byte names, option, then a name of only 3 bytes.
  Bytes bytes = words({1, 1, 10, 0}) + counted(std::string(1, '\0')) +
                counted(std::string(1, '\0')) + words({0}) + counted(std::string("T1\0", 3));
  talvane::TaskRemoveRequest r{};
  oncrpc::XdrStream xs;
  oncrpc::xdr_memory_decoder(&xs, bytes.data(), bytes.size());
  ASSERT_EQ(talvane::xdr_TaskRemoveRequest(&xs, &r), 1);
  EXPECT_EQ(r.taskNameLength, 3u);
  EXPECT_EQ(std::string(r.taskName, r.taskNameLength), std::string("T1\0", 3));
  oncrpc::xdr_free(talvane::xdr_as_proc<talvane::xdr_TaskRemoveRequest>, &r);

  // A name longer than its leading length fails the record.
  Bytes tooLong = words({1, 1, 2, 0}) + counted(std::string(1, '\0')) +
                  counted(std::string(1, '\0')) + words({0}) + counted("ABC");
  talvane::TaskRemoveRequest bad{};
  oncrpc::xdr_memory_decoder(&xs, tooLong.data(), tooLong.size());
  EXPECT_EQ(talvane::xdr_TaskRemoveRequest(&xs, &bad), 0);
  oncrpc::xdr_free(talvane::xdr_as_proc<talvane::xdr_TaskRemoveRequest>, &bad);
}

}  // namespace
