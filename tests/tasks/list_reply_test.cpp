// List replies decode straight into the caller's buffer: exactly the bytes
// that came, never past the room in listSize, with guard bytes after the
// room to show it. Each case runs through both list exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "protocol/procedures.h"
#include "talvane_admin.h"

using namespace taskstest;
using testsupport::counted;

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kArea = 64;
constexpr int32_t kNoSize = INT32_MIN;  // the caller passes a null listSize

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

struct ReplyCase {
  const char* what;
  Bytes result;         // the reply's result bytes
  int32_t room;         // listSize on entry, or kNoSize
  int32_t code;         // the export's result
  int32_t size;         // listSize afterwards
  std::string written;  // bytes at the start of the buffer; the rest untouched
  bool nullBuffer = false;
};

std::vector<ReplyCase> reply_cases() {
  return {
      {"dataSize 10, 10 bytes into a larger buffer", words({1, 10, 0}) + counted("0123456789"), 16,
       0, 10, "0123456789"},
      {"dataSize 500, -134, empty item", words({1, 500, u(-134), 0}), 16, -134, 500, ""},
      {"3 bytes into 8, no NUL added", words({1, 3, 0}) + counted("abc"), 8, 0, 3, "abc"},
      {"dataSize above the room, item that fits", words({1, 20, 0}) + counted("abc"), 8, 0, 20,
       "abc"},
      {"item that fills the room exactly", words({1, 4, 0}) + counted("ABCD"), 4, 0, 4, "ABCD"},
      {"server status with bytes is still copied out", words({1, 3, u(-133)}) + counted("xyz"), 16,
       -133, 3, "xyz"},
      {"no dataSize and no bytes leaves listSize", words({0, 0, 0}), 16, 0, 16, ""},
      {"item longer than the room", words({1, 12, 0}) + counted("ABCDEFGHIJKL"), 8, -147, 8, ""},
      {"item longer than its dataSize", words({1, 4, 0}) + counted("ABCDEF"), 16, -121, 16, ""},
      {"bytes with no dataSize to bound them", words({0, 0}) + counted("ABCD"), 16, -121, 16, ""},
      // A failed call writes nothing, not even the bytes that did arrive.
      {"item cut short by the end of the reply", words({1, 8, 0, 8, 0x41424344}), 16, -121, 16, ""},
      {"no listSize: no room for bytes", words({1, 4, 0}) + counted("ABCD"), kNoSize, -147, kNoSize,
       ""},
      {"no listSize, empty item", words({1, 0, 0, 0}), kNoSize, 0, kNoSize, ""},
      {"negative listSize is no room", words({1, 4, 0}) + counted("ABCD"), -5, -147, -5, ""},
      {"no buffer: the size still arrives", words({1, 42, u(-134), 0}), 0, -134, 42, "", true},
  };
}

class ListReplies : public FakeServerTest {};

TEST_F(ListReplies, DecodeIntoTheCallersRoomOnly) {
  const struct {
    const char* name;
    uint32_t procedure;
  } exports[] = {{"GetRemoteTaskList", talvane::kProcGetTaskList},
                 {"GetRemoteSubSysList", talvane::kProcGetSubSysList}};
  for (const ReplyCase& c : reply_cases()) {
    for (const auto& e : exports) {
      SCOPED_TRACE(std::string(c.what) + " / " + e.name);
      fake.reply(e.procedure, c.result);
      std::vector<uint8_t> area(kArea, kGuard);
      char* buffer = c.nullBuffer ? nullptr : reinterpret_cast<char*>(area.data());
      int32_t size = c.room;
      int32_t* sizeArg = c.room == kNoSize ? nullptr : &size;
      int32_t code = e.procedure == talvane::kProcGetTaskList
                         ? GetRemoteTaskList(kServer, 0, 0, 0, buffer, sizeArg)
                         : GetRemoteSubSysList(kServer, 0, 0, buffer, sizeArg);
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(std::string(area.begin(), area.begin() + static_cast<long>(c.written.size())),
                c.written);
      for (size_t i = c.written.size(); i < kArea; ++i)
        ASSERT_EQ(area[i], kGuard) << "byte " << i << " written";
    }
  }
}

}  // namespace
