// Replies that break their own invariants or exceed the caller's room:
// refused, with nothing written past the caller's buffers (guard bytes
// follow each of them) and no copy-out.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace securitytest {
namespace {

using HostileReply = FakeServerTest;

// The tests fill buffers with this before a call, so a byte that no longer holds it was written.
// Where char is signed the value is negative there, hence the casts in the comparisons.
constexpr unsigned char kGuard = 0xEE;

// The caller's two-entry array with guard entries right after it.
struct RoleRoom {
  RoleEntry entries[2];
  // Two entries long, so a third or fourth entry stored by mistake lands here and is detected
  // instead of running off the struct.
  RoleEntry guard[2];
};

struct ListCase {
  const char* name;
  // The wire order is status, optional count item, array count word, entries, optional total.
  Bytes reply;
  int32_t result;
};

TEST_F(HostileReply, EntryListRepliesThatBreakTheirCounts) {
  // One entry takes 136 bytes on the wire, so the case that keeps 70 bytes of its second entry
  // stops in the middle of the name.
  const Bytes one = role_wire("Auditors", 1, 1);
  // The caller has room for two. A count above that gives -147, even when it is 0x7FFFFFFF with a
  // single entry behind it. A reply that contradicts itself or ends early gives -121: a count item
  // of 1 before an array of 2 would fit the room, but is still refused.
  const std::vector<ListCase> cases = {
      {"array longer than the caller's count",
       words({0}) + present(3) + words({3}) + one + one + one + present(3), -147},
      {"count item far above the caller's",
       words({0}) + present(0x7FFFFFFF) + words({0x7FFFFFFF}) + one, -147},
      {"array longer than its count item",
       words({0}) + present(1) + words({2}) + one + one + present(2), -121},
      {"array without a count item", words({0}) + absent() + words({1}) + one + present(1), -121},
      {"array shorter than its count item", words({0}) + present(2) + words({1}) + one + present(2),
       -121},
      {"negative count item", words({0}) + present(-1) + words({0}) + present(0), -121},
      {"array count word past every bound", words({0}) + present(2) + words({0xFFFFFFFF}) + one,
       -121},
      {"entries cut short",
       words({0}) + present(2) + words({2}) + one + Bytes(one.begin(), one.begin() + 70), -121},
      {"no total after the entries", words({0}) + present(1) + words({1}) + one, -121},
      {"presence flag that is neither 0 nor 1",
       words({0}) + words({2, 1}) + words({0}) + present(0), -121},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reply(talvane::kProcGetRolesList, c.reply);
    RoleRoom room;
    std::memset(&room, kGuard, sizeof room);
    // Neither value is preset by the call, so both must come back as they went in. The 77 matches
    // no total in the replies, which makes a copied one visible.
    int32_t count = 2, total = 77;
    EXPECT_EQ(GetRemoteRolesList(kServer, 0, &count, room.entries, &total), c.result);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(total, 77);
    // A refused reply writes nothing: not the entries that did arrive,
    // nor anything past the caller's two.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&room);
    for (size_t i = 0; i < sizeof room; ++i) {
      ASSERT_EQ(bytes[i], kGuard) << "byte " << i << " written";
    }
  }
}

// A null count means room for zero entries even though an array is passed, because the library has
// no other way to learn its length. The single entry in the reply is therefore already too many.
TEST_F(HostileReply, AListForACallerWithoutACountAcceptsNoEntries) {
  fake.reply(talvane::kProcGetRightsList,
             words({0}) + present(1) + words({1}) + right_wire("Bypass", 2) + present(1));
  RightEntry entries[2];
  std::memset(entries, kGuard, sizeof entries);
  int32_t total = 0;
  EXPECT_EQ(GetRemoteRightsList(kServer, 0, nullptr, entries, &total), -147);
  EXPECT_EQ(static_cast<unsigned char>(entries[0].name[0]), kGuard);
  EXPECT_EQ(total, 0);
}

// Against version 1 the Ex call fetches the older list with 32-unit names and widens it for the
// caller. Three entries for a room of two must be refused before that step, so not even the first
// two may show up converted.
TEST_F(HostileReply, OlderListRefusedOnTheConversionPathConvertsNothing) {
  server_version(1);
  fake.reply(talvane::kProcGetRolesList, words({0}) + present(3) + words({3}) +
                                             role_wire("A", 1, 1) + role_wire("B", 2, 2) +
                                             role_wire("C", 3, 3) + present(3));
  struct {
    RoleEntryEx entries[2];
    RoleEntryEx guard;
  } room;
  std::memset(&room, kGuard, sizeof room);
  int32_t count = 2, total = 0;
  EXPECT_EQ(GetRemoteRolesListEx(kServer, 0, &count, room.entries, &total), -147);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&room);
  for (size_t i = 0; i < sizeof room; ++i) ASSERT_EQ(bytes[i], kGuard) << "byte " << i;
}

// A text reply into an 8-byte buffer: the version text of GetRPCDBVersion_V1.
struct TextCase {
  const char* name;
  Bytes lengthItem;  // the reply's versionTextSize
  Bytes text;        // the counted bytes that follow the integers
  int32_t result;
};

TEST_F(HostileReply, VersionTextsBeyondTheRoomOrTheirLength) {
  // The item is held against the room first: 10 or 12 exceeds 8 and gives -147, with or without
  // bytes behind it. The bytes are then held against the item: 7 against 4 gives -121, as does a
  // missing item. The last case announces 8 bytes but carries 4.
  const std::vector<TextCase> cases = {
      {"text longer than the room", present(10), counted("0123456789"), -147},
      {"length item above the room", present(12), words({0}), -147},
      {"text longer than its length item", present(4), counted("0123456"), -121},
      {"text without a length item", absent(), counted("0123"), -121},
      {"negative length item", present(-1), counted("01"), -121},
      {"text cut short", present(8), words({8, 0x30313233}), -121},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The length item travels ahead of the status and the three values, while the bytes it
    // describes come last.
    fake.reply(talvane::kProcGetDBVersion,
               c.lengthItem + words({0}) + present(8) + present(2) + present(1) + c.text);
    struct {
      char text[8];
      // Char arrays need no padding between them, so the first byte past the text is the first
      // guard byte.
      char guard[8];
    } room;
    std::memset(&room, kGuard, sizeof room);
    // The first value starts at 0 so that its preset of -1 can be told from a variable left alone.
    // The reply carries 8 for it, which must not appear.
    int32_t size = 8, v1 = 0, v2 = 0, v3 = 0;
    EXPECT_EQ(GetRemoteDBVersion(kServer, 0, &v1, &v2, &v3, room.text, &size), c.result);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(v1, -1);  // the preset: nothing copied out
    EXPECT_EQ(std::string(room.guard, 8), std::string(8, static_cast<char>(kGuard)));
  }
}

// A negative length item bounds no bytes; with none behind it no byte is
// at stake and the server's own status stands.
TEST_F(HostileReply, ANegativeLengthItemWithNoBytesKeepsTheServersStatus) {
  // With no bytes the reply is accepted: the server's -129 is returned and the item's -1 is copied
  // into the size. With two bytes the reply is refused: -121 is returned and the size stays 8.
  const struct {
    const char* name;
    Bytes text;
    int32_t result;
    int32_t size;  // 8 before
  } cases[] = {
      {"no bytes", words({0}), -129, -1},
      {"bytes", counted("01"), -121, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reply(talvane::kProcGetDBVersion,
               present(-1) + words({u(-129)}) + present(8) + present(2) + present(1) + c.text);
    char text[8];
    std::memset(text, kGuard, sizeof text);
    int32_t size = 8, v1 = 0, v2 = 0, v3 = 0;
    EXPECT_EQ(GetRemoteDBVersion(kServer, 0, &v1, &v2, &v3, text, &size), c.result);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(std::string(text, 8), std::string(8, static_cast<char>(kGuard)));

    // The same rule on the audit write, whose reply has the status ahead of the length item.
    fake.reply(talvane::kProcSetAuditTrail, words({u(-129)}) + present(-1) + c.text);
    // The call above may have left -1 in the size, so the room is stated anew.
    size = 8;
    std::memset(text, kGuard, sizeof text);
    EXPECT_EQ(SetRemoteAuditTrailConfiguration(kServer, 0, 1, 2, &size, text), c.result);
    EXPECT_EQ(size, c.size);
  }
}

// Without a size the room counts as zero, so four bytes are too many although the buffer could
// hold them. The request says the same by carrying an absent item where the size would go.
TEST_F(HostileReply, ABufferWithoutASizeAcceptsNoBytes) {
  fake.reply(talvane::kProcGetDBVersion,
             present(4) + words({0}) + present(8) + present(2) + present(1) + counted("8.21"));
  char text[8];
  std::memset(text, kGuard, sizeof text);
  int32_t v1 = 0, v2 = 0, v3 = 0;
  EXPECT_EQ(GetRemoteDBVersion(kServer, 0, &v1, &v2, &v3, text, nullptr), -147);
  EXPECT_EQ(std::string(text, 8), std::string(8, static_cast<char>(kGuard)));
  EXPECT_EQ(args_of(talvane::kProcGetDBVersion), wire.lengths + wire.body + absent());
}

// The first text fits, 3 bytes in 4, but the second brings 9 for a room of 4. One text out of
// bounds fails the call as a whole, so the texts, sizes and values all stay as the caller had
// them.
TEST_F(HostileReply, SecondAuditTextBeyondItsRoom) {
  fake.reply(talvane::kProcGetAuditTrail, present(3) + present(9) + words({0}) + present(1) +
                                              present(2) + counted("abc") + counted("012345678"));
  struct {
    char text1[4];
    char text2[4];
    char guard[8];
  } room;
  std::memset(&room, kGuard, sizeof room);
  // Unlike the version call, this one does not preset its values: the 5 remains after the failure.
  int32_t value1 = 5, value2 = 5, size1 = 4, size2 = 4;
  EXPECT_EQ(GetRemoteAuditTrailConfiguration(kServer, 0, &value1, &value2, room.text1, &size1,
                                             room.text2, &size2),
            -147);
  // The first text decoded whole, but the call failed: it is not copied out.
  EXPECT_EQ(std::string(room.text1, 4), std::string(4, static_cast<char>(kGuard)));
  EXPECT_EQ(std::string(room.text2, 4), std::string(4, static_cast<char>(kGuard)));
  EXPECT_EQ(std::string(room.guard, 8), std::string(8, static_cast<char>(kGuard)));
  EXPECT_EQ(size1, 4);
  EXPECT_EQ(size2, 4);
  EXPECT_EQ(value1, 5);
}

// The reply text of a write is bounded like that of a read: 6 bytes for a room of 4 give -147. The
// size stays 4 and does not become the 6 that the reply names.
TEST_F(HostileReply, AuditWriteReplyTextBeyondTheRoom) {
  fake.reply(talvane::kProcSetAuditTrail, words({0}) + present(6) + counted("done!!"));
  struct {
    char text[4];
    char guard[8];
  } room;
  std::memset(&room, kGuard, sizeof room);
  int32_t size = 4;
  EXPECT_EQ(SetRemoteAuditTrailConfiguration(kServer, 0, 1, 2, &size, room.text), -147);
  EXPECT_EQ(std::string(room.text, 4), std::string(4, static_cast<char>(kGuard)));
  EXPECT_EQ(size, 4);
}

TEST_F(HostileReply, RefusedBpcReplyKeepsTheCallersWorkspaceSize) {
  // The server's status is -147 too, but the library refused the reply
  // itself: the needed size is not applied.
  fake.reply(talvane::kProcGetBPCParameters, present(20) + present(0) + words({u(-147)}) +
                                                 counted("01234567890123456789") + present(40) +
                                                 words({0}));
  struct {
    char workspace[16];
    char guard[8];
  } room;
  std::memset(&room, kGuard, sizeof room);
  char date[4];
  int32_t workspaceSize = 16, dateSize = 4;
  EXPECT_EQ(GetRemoteBPCParameters(kServer, 0, room.workspace, &workspaceSize, date, &dateSize),
            -147);
  EXPECT_EQ(workspaceSize, 16);
  EXPECT_EQ(std::string(room.guard, 8), std::string(8, static_cast<char>(kGuard)));

  // Bytes past their own length item: -121, sizes as they were.
  fake.reply(talvane::kProcGetBPCParameters,
             present(2) + present(0) + words({0}) + counted("0123") + present(4) + words({0}));
  EXPECT_EQ(GetRemoteBPCParameters(kServer, 0, room.workspace, &workspaceSize, date, &dateSize),
            -121);
  EXPECT_EQ(workspaceSize, 16);
  // The struct is not refilled between the two calls, so this check covers both of them.
  EXPECT_EQ(std::string(room.guard, 8), std::string(8, static_cast<char>(kGuard)));
}

}  // namespace
}  // namespace securitytest
