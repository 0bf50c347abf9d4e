// Request bytes as the fake server receives them, the copy-out of ordinary
// replies, the presets, and the call timeout each export runs with.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "core/frame.h"
#include "fixture.h"
#include "oncrpc/server.h"

namespace securitytest {
namespace {

using RequestBytes = FakeServerTest;

// This call sends no credentials, just one zero word. The 99 put in beforehand matches neither the
// reply's 7 nor the preset, so each outcome can be told from the variable being left alone.
TEST_F(RequestBytes, ClockStatusSendsTheReservedWordAloneAndCopiesTheStatus) {
  fake.reply(talvane::kProcGetDBClockStatus, words({0}) + present(7));
  int32_t clock = 99;
  EXPECT_EQ(GetRemoteDBClockStatus(kServer, 0, &clock), 0);
  EXPECT_EQ(args_of(talvane::kProcGetDBClockStatus), words({0}));
  EXPECT_EQ(clock, 7);

  // The server's own failure, with no value: the preset stays.
  fake.reply(talvane::kProcGetDBClockStatus, words({u(-179)}) + absent());
  clock = 99;
  EXPECT_EQ(GetRemoteDBClockStatus(kServer, 0, &clock), -179);
  EXPECT_EQ(clock, -1);
}

// The size goes out as an optional item, the words 1 and 64. The 12 bytes that come back are
// stored as they are, with no NUL added.
TEST_F(RequestBytes, DbVersionSendsTheTextSizeAndStoresTheTextInPlace) {
  fake.reply(talvane::kProcGetDBVersion,
             present(12) + words({0}) + present(8) + present(2) + present(1) +
                 words({12, 0x54616C76, 0x616E6520, 0x382E3231}));  // "Talvane 8.21"
  char text[80];
  // The fill makes the byte right after the text visible: text[12] must still be 'x' after the
  // call.
  std::memset(text, 'x', sizeof text);
  int32_t size = 64, v1 = 5, v2 = 5, v3 = 5;
  EXPECT_EQ(GetRemoteDBVersion(kServer, 0, &v1, &v2, &v3, text, &size), 0);
  EXPECT_EQ(args_of(talvane::kProcGetDBVersion), wire.lengths + wire.body + words({1, 64}));
  EXPECT_EQ(std::string(text, 12), "Talvane 8.21");
  // A caller has to go by the returned size of 12, since nothing terminates the text.
  EXPECT_EQ(text[12], 'x');
  EXPECT_EQ(size, 12);
  EXPECT_EQ(v1, 8);
  EXPECT_EQ(v2, 2);
  EXPECT_EQ(v3, 1);
}

// The query value follows the credentials as a plain word, so -5 travels as 0xFFFFFFFB, without a
// presence flag.
TEST_F(RequestBytes, DbPermisSendsTheQueryAndAbsentValuesLeaveThePresets) {
  fake.reply(talvane::kProcGetDBPermis, words({0}) + present(1) + present(0x2F));
  int32_t value1 = 9, value2 = 9;
  EXPECT_EQ(GetRemoteDBPermis(kServer, 0, -5, &value1, &value2), 0);
  EXPECT_EQ(args_of(talvane::kProcGetDBPermis), wire.lengths + wire.body + words({u(-5)}));
  EXPECT_EQ(value1, 1);
  EXPECT_EQ(value2, 0x2F);

  fake.reply(talvane::kProcGetDBPermis, words({u(-129)}) + absent() + absent());
  // Set away from zero again, so that the zeros found after the failed call can only be the
  // presets.
  value1 = value2 = 9;
  EXPECT_EQ(GetRemoteDBPermis(kServer, 0, 3, &value1, &value2), -129);
  EXPECT_EQ(value1, 0);
  EXPECT_EQ(value2, 0);
}

// Null sizes become two absent items, and the empty texts that come back are accepted. The values
// are independent of this and still arrive, while both buffers keep their fill.
TEST_F(RequestBytes, AuditTrailWithoutSizesSendsTwoAbsentItemsAndAcceptsNoBytes) {
  fake.reply(talvane::kProcGetAuditTrail,
             absent() + absent() + words({0}) + present(1) + present(30) + words({0, 0}));
  char text1[4] = {'x', 'x', 'x', 'x'};
  char text2[4] = {'y', 'y', 'y', 'y'};
  int32_t value1 = 0, value2 = 0;
  EXPECT_EQ(GetRemoteAuditTrailConfiguration(kServer, 0, &value1, &value2, text1, nullptr, text2,
                                             nullptr),
            0);
  EXPECT_EQ(args_of(talvane::kProcGetAuditTrail), wire.lengths + wire.body + words({0, 0}));
  EXPECT_EQ(value1, 1);
  EXPECT_EQ(value2, 30);
  EXPECT_EQ(std::string(text1, 4), "xxxx");
  EXPECT_EQ(std::string(text2, 4), "yyyy");
}

// The caller may leave out the two values and still get the texts. Five bytes occupy two words on
// the wire, but the padding is not stored: the sixth byte of the buffer keeps its 'x'.
TEST_F(RequestBytes, AuditTrailTextsLandInTheirBuffers) {
  fake.reply(talvane::kProcGetAuditTrail, present(5) + present(3) + words({0}) + present(1) +
                                              present(30) + words({5, 0x433A5C41, 0x75000000}) +
                                              words({3, 0x6C6F6700}));
  char text1[16], text2[16];
  std::memset(text1, 'x', sizeof text1);
  std::memset(text2, 'x', sizeof text2);
  int32_t size1 = 16, size2 = 16;
  EXPECT_EQ(
      GetRemoteAuditTrailConfiguration(kServer, 0, nullptr, nullptr, text1, &size1, text2, &size2),
      0);
  // Both sizes go out as optional items in argument order, each as a presence word followed by 16.
  EXPECT_EQ(args_of(talvane::kProcGetAuditTrail), wire.lengths + wire.body + words({1, 16, 1, 16}));
  EXPECT_EQ(std::string(text1, 6), "C:\\Aux");
  EXPECT_EQ(std::string(text2, 4), "logx");
  EXPECT_EQ(size1, 5);
  EXPECT_EQ(size2, 3);
}

// The two values go out as plain words and the size follows as an optional item. The observer sees
// 600 seconds while the call runs, and the setting is back at 60 once it has returned.
TEST_F(RequestBytes, AuditTrailWriteSendsValuesThenSizeUnderSixHundredSeconds) {
  fake.reply(talvane::kProcSetAuditTrail, words({0}) + present(3) + words({3, 0x6F6B2100}));
  char reply[8];
  std::memset(reply, 'x', sizeof reply);
  int32_t size = 8;
  EXPECT_EQ(SetRemoteAuditTrailConfiguration(kServer, 0, 1, 30, &size, reply), 0);
  EXPECT_EQ(args_of(talvane::kProcSetAuditTrail), wire.lengths + wire.body + words({1, 30, 1, 8}));
  EXPECT_EQ(std::string(reply, 4), "ok!x");
  EXPECT_EQ(size, 3);
  // The whole list can be compared because the fixture emptied it and this test makes a single
  // call.
  EXPECT_EQ(observed_calls(),
            (std::vector<std::pair<uint32_t, int32_t>>{{talvane::kProcSetAuditTrail, 600}}));
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
}

// The workspace and date lengths join the credential lengths at the front, ahead of the strings
// themselves. Each string then repeats its own length: 9 bytes are sent as the word 9 and three
// data words, the last padded with zeros.
TEST_F(RequestBytes, BpcWriteSendsAllFourLengthsFirst) {
  fake.reply(talvane::kProcSetBPCParameters, words({0}));
  EXPECT_EQ(SetRemoteBPCParameters(kServer, 0, "ABCDEFGHI", 9, "2024-06-30T", 11), 0);
  EXPECT_EQ(args_of(talvane::kProcSetBPCParameters),
            wire.lengths + words({9, 11}) + wire.body +
                words({9, 0x41424344, 0x45464748, 0x49000000}) +
                words({11, 0x32303234, 0x2D30362D, 0x33305400}));
  // The next check expects exactly one recorded call of this procedure, so the first one has to be
  // dropped.
  fake.clear_calls();

  // An empty workspace is valid: its length is 0 in both places and no data word follows.
  EXPECT_EQ(SetRemoteBPCParameters(kServer, 0, "", 0, "D", 1), 0);
  EXPECT_EQ(args_of(talvane::kProcSetBPCParameters),
            wire.lengths + words({0, 1}) + wire.body + words({0}) + words({1, 0x44000000}));
}

// A negative length, or a null pointer with a length above zero, fails with -120. The connection
// count proves that this is decided before the server is contacted.
TEST_F(RequestBytes, BpcWriteThatCannotBeEncodedOpensNothing) {
  EXPECT_EQ(SetRemoteBPCParameters(kServer, 0, "ABC", -1, "D", 1), -120);
  EXPECT_EQ(SetRemoteBPCParameters(kServer, 0, nullptr, 3, "D", 1), -120);
  EXPECT_EQ(SetRemoteBPCParameters(kServer, 0, "ABC", 3, "D", INT32_MIN), -120);
  EXPECT_EQ(fake.connections(), 0);
}

// The workspace size is sent as present with 16 and the date size as a single absent word. The
// date buffer then has no room, which the empty date in the reply respects.
TEST_F(RequestBytes, BpcReadWithoutDateSizeAndItsCopyOut) {
  fake.reply(talvane::kProcGetBPCParameters, present(8) + absent() + words({0}) +
                                                 words({8, 0x57532D4D, 0x41494E00}) + present(8) +
                                                 words({0}));
  char workspace[16], date[16];
  std::memset(workspace, 'x', sizeof workspace);
  std::memset(date, 'x', sizeof date);
  int32_t workspaceSize = 16;
  EXPECT_EQ(GetRemoteBPCParameters(kServer, 0, workspace, &workspaceSize, date, nullptr), 0);
  EXPECT_EQ(args_of(talvane::kProcGetBPCParameters), wire.lengths + wire.body + words({1, 16, 0}));
  // The returned text includes its NUL, so the expected string needs an explicit length to reach
  // the ninth byte, the untouched 'x'.
  EXPECT_EQ(std::string(workspace, 9), std::string("WS-MAIN\0x", 9));
  EXPECT_EQ(workspaceSize, 8);
  EXPECT_EQ(date[0], 'x');
}

// The accepted counterpart to a reply that overruns the room: the server answers -147 itself and
// sends no bytes. The item after the workspace bytes, 40, then replaces the caller's 16, so the
// call can be repeated with a buffer of that size. The date size becomes 0 from its own length
// item.
TEST_F(RequestBytes, BpcTooSmallHandsTheNeededSize) {
  fake.reply(talvane::kProcGetBPCParameters,
             present(0) + present(0) + words({u(-147)}) + words({0}) + present(40) + words({0}));
  char workspace[16], date[16];
  std::memset(workspace, 'x', sizeof workspace);
  int32_t workspaceSize = 16, dateSize = 16;
  EXPECT_EQ(GetRemoteBPCParameters(kServer, 0, workspace, &workspaceSize, date, &dateSize), -147);
  EXPECT_EQ(workspaceSize, 40);
  EXPECT_EQ(dateSize, 0);
  EXPECT_EQ(std::string(workspace, 16), std::string(16, 'x'));
}

// Without a count the request is the zero word and an absent flag, two words of 4 bytes. The total
// is still delivered, so a caller can ask how many rights there are without providing an array.
TEST_F(RequestBytes, RightsListWithoutCountSendsEightBytes) {
  fake.reply(talvane::kProcGetRightsList, words({0}) + present(0) + words({0}) + present(5));
  int32_t total = -1;
  EXPECT_EQ(GetRemoteRightsList(kServer, 0, nullptr, nullptr, &total), 0);
  Bytes args = args_of(talvane::kProcGetRightsList);
  EXPECT_EQ(args.size(), 8u);
  EXPECT_EQ(args, words({0, 0}));
  EXPECT_EQ(total, 5);
}

// The count shrinks from the room of 10 to the 3 entries received, while the total of 5 is passed
// on as the server reports it.
TEST_F(RequestBytes, RightsListOfTenFillsOnlyWhatTheReplyHolds) {
  fake.reply(talvane::kProcGetRightsList,
             words({0}) + present(3) + words({3}) + right_wire("Change DB Security", 1) +
                 right_wire("Bypass", 2) + right_wire("Read Audit Trail", 5) + present(5));
  RightEntry entries[10];
  std::memset(entries, 0xAB, sizeof entries);
  int32_t count = 10, total = -1;
  EXPECT_EQ(GetRemoteRightsList(kServer, 0, &count, entries, &total), 0);
  EXPECT_EQ(args_of(talvane::kProcGetRightsList), words({0, 1, 10}));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(total, 5);
  const RightEntry expected[3] = {right("Change DB Security", 1), right("Bypass", 2),
                                  right("Read Audit Trail", 5)};
  // Three records of 36 bytes, a 32-byte name and one integer each, make 108. The comparison
  // includes the NUL padding after each name.
  EXPECT_EQ(std::memcmp(entries, expected, 108), 0);
  RightEntry untouched;
  std::memset(&untouched, 0xAB, sizeof untouched);
  // The seven entries beyond the returned count must keep the caller's bytes; they are not
  // cleared.
  for (int i = 3; i < 10; ++i) EXPECT_EQ(std::memcmp(&entries[i], &untouched, sizeof untouched), 0);
}

// The two reads differ in what precedes the count: the roles list sends a zero word, the ACL read
// sends the caller's credentials.
TEST_F(RequestBytes, RolesAndAclReadsSendTheCountAfterTheirOpening) {
  fake.reply(talvane::kProcGetRolesList,
             words({0}) + present(1) + words({1}) + role_wire("Auditors", 3, 3) + present(1));
  fake.reply(talvane::kProcGetDatabaseACL, words({0}) + present(1) + words({1}) +
                                               role_wire("Administrators", 0xFFFF, 1) + present(1));
  RoleEntry entries[4];
  int32_t count = 4, total = 0;
  EXPECT_EQ(GetRemoteRolesList(kServer, 0, &count, entries, &total), 0);
  EXPECT_EQ(args_of(talvane::kProcGetRolesList), words({0, 1, 4}));
  RoleEntry expected = role("Auditors", 3, 3);
  EXPECT_EQ(std::memcmp(&entries[0], &expected, sizeof expected), 0);

  // The first call left 1 here, and the second request must announce the full room again.
  count = 4;
  // A null total is accepted although the reply carries one.
  EXPECT_EQ(GetRemoteDatabaseACL(kServer, 0, &count, entries, nullptr), 0);
  EXPECT_EQ(args_of(talvane::kProcGetDatabaseACL), wire.lengths + wire.body + words({1, 4}));
  expected = role("Administrators", 0xFFFF, 1);
  EXPECT_EQ(std::memcmp(&entries[0], &expected, sizeof expected), 0);
  EXPECT_EQ(count, 1);
}

// The count is sent once as a value and once as the array's count word. An entry is 32 units of 4
// bytes plus two integers, which gives 136.
TEST_F(RequestBytes, AclWriteSendsTheCountTwiceAndEntriesOf136Bytes) {
  fake.reply(talvane::kProcSetDatabaseACL, words({0}));
  const RoleEntry entries[2] = {role("Administrators", 0xFFFF, 1), role("Auditors", 17, 0)};
  EXPECT_EQ(SetRemoteDatabaseACL(kServer, 0, 2, entries), 0);
  Bytes expected = wire.lengths + wire.body + words({2, 2}) +
                   role_wire("Administrators", 0xFFFF, 1) + role_wire("Auditors", 17, 0);
  EXPECT_EQ(expected.size(), wire.lengths.size() + wire.body.size() + 8 + 2 * 136);
  EXPECT_EQ(args_of(talvane::kProcSetDatabaseACL), expected);
  fake.clear_calls();

  // Zero entries with a null array is a valid write, sent as two zero counts.
  EXPECT_EQ(SetRemoteDatabaseACL(kServer, 0, 0, nullptr), 0);
  EXPECT_EQ(args_of(talvane::kProcSetDatabaseACL), wire.lengths + wire.body + words({0, 0}));
}

// A negative count, or a null array with a count of 1, cannot be sent and gives -120. The Ex call
// is refused just as early: it does not even ask for the server's version, as the connection count
// of 0 shows.
TEST_F(RequestBytes, AclWriteThatCannotBeEncodedOpensNothing) {
  const RoleEntryEx entry = role_ex("Auditors", 1, 1);
  EXPECT_EQ(SetRemoteDatabaseACL(kServer, 0, -1, nullptr), -120);
  EXPECT_EQ(SetRemoteDatabaseACL(kServer, 0, 1, nullptr), -120);
  EXPECT_EQ(SetRemoteDatabaseACLEx(kServer, 0, -2, &entry), -120);
  EXPECT_EQ(fake.connections(), 0);
}

TEST_F(RequestBytes, UnreachableServerLeavesPresetsAndBuffers) {
  // A port that was just closed: every open fails at once.
  uint16_t dead = 0;
  {
    // The listener picks a free port and gives it up when the scope ends, so the number is known
    // but nobody answers on it.
    oncrpc::Listener listener;
    ASSERT_TRUE(listener.open("127.0.0.1", 0));
    dead = listener.port();
  }
  fake.reply(talvane::kProcGetDBClockStatus, words({0}) + present(1));
  int32_t clock = 0;
  ASSERT_EQ(GetRemoteDBClockStatus(kServer, 0, &clock), 0);  // the failure count starts at 0
  // From here to the end of the test the port look-up leads to the closed port instead of the
  // fixture's server.
  testsupport::PmapOverride nowhere(dead);

  clock = 7;
  EXPECT_EQ(GetRemoteDBClockStatus(kServer, 0, &clock), -180);
  EXPECT_EQ(clock, -1);

  // The values get their presets of -1, 0 and 0 before the connection is tried. The size and the
  // text are not preset and must stay as they are.
  int32_t v1 = 7, v2 = 7, v3 = 7, size = 16;
  char text[16];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(GetRemoteDBVersion(kServer, 0, &v1, &v2, &v3, text, &size), -180);
  EXPECT_EQ(v1, -1);
  EXPECT_EQ(v2, 0);
  EXPECT_EQ(v3, 0);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(std::string(text, 16), std::string(16, 'x'));

  int32_t workspaceSize = 16, dateSize = 16;
  // The same buffer can serve for both texts here, because a call that gets no connection stores
  // nothing.
  EXPECT_EQ(GetRemoteBPCParameters(kServer, 0, text, &workspaceSize, text, &dateSize), -180);
  EXPECT_EQ(workspaceSize, 16);
  EXPECT_EQ(dateSize, 16);

  // Lists have no presets: the count and the total keep the caller's values, and the entries keep
  // their fill up to the last name byte of the last entry.
  int32_t count = 3, total = 9;
  RoleEntryEx entries[3];
  std::memset(entries, 0x5A, sizeof entries);
  EXPECT_EQ(GetRemoteDatabaseACLEx(kServer, 0, &count, entries, &total), -180);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(total, 9);
  EXPECT_EQ(static_cast<unsigned char>(entries[2].name[63]), 0x5A);
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  // The observer runs for calls that are sent, so the failed openings add nothing to the list.
  EXPECT_EQ(observed_calls().size(), 1u);  // only the first, reachable call
}

// Every export with the procedures it calls against a version-2 server and
// the call timeout each of them ran with.
struct TimeoutCase {
  const char* name;
  std::function<int32_t()> call;
  // In the order they are sent. For an export that depends on the server's version, the question
  // for it comes first, with its own 60 seconds.
  std::vector<std::pair<uint32_t, int32_t>> calls;
};

TEST_F(RequestBytes, EachExportRunsWithItsTimeoutAndSetsItBack) {
  // With version 2 the Ex exports use their own procedures; an older answer would send them to the
  // shorter forms and change the expected lists.
  server_version(2);
  // Status 0, a count item of 0, an empty array and a total of 0. Holding no entries, it has the
  // same bytes for short and long names and can serve all six list procedures.
  const Bytes emptyList = words({0}) + present(0) + words({0}) + present(0);
  for (uint32_t p : {talvane::kProcGetRightsList, talvane::kProcGetDatabaseACL,
                     talvane::kProcGetRolesList, talvane::kProcGetRightsListEx,
                     talvane::kProcGetDatabaseACLEx, talvane::kProcGetRolesListEx})
    fake.reply(p, emptyList);
  for (uint32_t p : {talvane::kProcSetDatabaseACL, talvane::kProcRefreshRolesList,
                     talvane::kProcSetDatabaseACLEx, talvane::kProcSetBPCParameters})
    fake.reply(p, words({0}));
  fake.reply(talvane::kProcGetDBPermis, words({0}) + present(0) + present(0));
  fake.reply(talvane::kProcGetDBVersion,
             present(0) + words({0}) + present(1) + present(2) + present(3) + words({0}));
  fake.reply(talvane::kProcGetAuditTrail,
             present(0) + present(0) + words({0}) + present(0) + present(0) + words({0, 0}));
  fake.reply(talvane::kProcSetAuditTrail, words({0}) + present(0) + words({0}));
  fake.reply(talvane::kProcGetBPCParameters,
             present(0) + present(0) + words({0}) + words({0}) + present(0) + words({0}));
  fake.reply(talvane::kProcGetDBClockStatus, words({0}) + present(0));

  // The lambdas below hold references to these variables, so the results of one case are still
  // there when the next begins.
  int32_t a = 0, b = 0, c = 0, size = 8, count = 0, total = 0;
  char text[8];
  RightEntry right[1];
  RoleEntry role[1];
  RoleEntryEx roleEx[1];
  const std::vector<TimeoutCase> cases = {
      {"GetRemoteDBPermis",
       [&] { return GetRemoteDBPermis(kServer, 0, 1, &a, &b); },
       {{talvane::kProcGetDBPermis, 60}}},
      {"GetRemoteDBVersion",
       [&] { return GetRemoteDBVersion(kServer, 0, &a, &b, &c, text, &size); },
       {{talvane::kProcGetDBVersion, 60}}},
      {"GetRemoteAuditTrailConfiguration",
       [&] {
         // One buffer and one size stand in for both texts, which does no harm because the reply
         // brings zero bytes for each.
         return GetRemoteAuditTrailConfiguration(kServer, 0, &a, &b, text, &size, text, &size);
       },
       {{talvane::kProcGetAuditTrail, 60}}},
      {"SetRemoteAuditTrailConfiguration",
       [&] { return SetRemoteAuditTrailConfiguration(kServer, 0, 1, 2, &size, text); },
       {{talvane::kProcSetAuditTrail, 600}}},
      {"GetRemoteDBClockStatus",
       [&] { return GetRemoteDBClockStatus(kServer, 0, &a); },
       {{talvane::kProcGetDBClockStatus, 60}}},
      {"GetRemoteBPCParameters",
       [&] { return GetRemoteBPCParameters(kServer, 0, text, &size, text, &size); },
       {{talvane::kProcGetBPCParameters, 60}}},
      {"SetRemoteBPCParameters",
       [&] { return SetRemoteBPCParameters(kServer, 0, "w", 1, "d", 1); },
       {{talvane::kProcSetBPCParameters, 60}}},
      {"GetRemoteRightsList",
       [&] { return GetRemoteRightsList(kServer, 0, &count, right, &total); },
       {{talvane::kProcGetRightsList, 60}}},
      {"GetRemoteRolesList",
       [&] { return GetRemoteRolesList(kServer, 0, &count, role, &total); },
       {{talvane::kProcGetRolesList, 300}}},
      {"RefreshRemoteRolesList",
       [&] { return RefreshRemoteRolesList(kServer); },
       {{talvane::kProcServerVersion, 60}, {talvane::kProcRefreshRolesList, 300}}},
      {"GetRemoteRightsListEx",
       [&] { return GetRemoteRightsListEx(kServer, 0, &count, right, &total); },
       {{talvane::kProcServerVersion, 60}, {talvane::kProcGetRightsListEx, 60}}},
      {"GetRemoteRolesListEx",
       [&] { return GetRemoteRolesListEx(kServer, 0, &count, roleEx, &total); },
       {{talvane::kProcServerVersion, 60}, {talvane::kProcGetRolesListEx, 300}}},
      {"GetRemoteDatabaseACL",
       [&] { return GetRemoteDatabaseACL(kServer, 0, &count, role, &total); },
       {{talvane::kProcGetDatabaseACL, 300}}},
      {"SetRemoteDatabaseACL",
       [&] { return SetRemoteDatabaseACL(kServer, 0, 1, role); },
       {{talvane::kProcSetDatabaseACL, 300}}},
      {"GetRemoteDatabaseACLEx",
       [&] { return GetRemoteDatabaseACLEx(kServer, 0, &count, roleEx, &total); },
       {{talvane::kProcServerVersion, 60}, {talvane::kProcGetDatabaseACLEx, 300}}},
      {"SetRemoteDatabaseACLEx",
       [&] { return SetRemoteDatabaseACLEx(kServer, 0, 1, roleEx); },
       {{talvane::kProcServerVersion, 60}, {talvane::kProcSetDatabaseACLEx, 300}}},
  };
  // The two ACL writes send these entries, so they need defined contents before the first case
  // runs. The lambdas above have captured them by reference and see the zeros.
  std::memset(role, 0, sizeof role);
  std::memset(roleEx, 0, sizeof roleEx);
  for (const TimeoutCase& t : cases) {
    SCOPED_TRACE(t.name);
    // Earlier cases overwrite both with 0 from their replies, so the room is restored for each
    // case.
    size = 8;
    count = 1;
    // The observed list grows over the whole test. Remembering its length lets the case look at
    // just the calls it added.
    size_t before = observed_calls().size();
    EXPECT_EQ(t.call(), 0);
    std::vector<std::pair<uint32_t, int32_t>> seen = observed_calls();
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
    // The comparison also shows that the version is asked for on each Ex call: a remembered answer
    // would leave that entry out from the second one on.
    EXPECT_EQ(seen, t.calls);
    // Checked after each case, so a timeout of 300 or 600 that is not set back is reported under
    // the export that caused it.
    EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  }
}

}  // namespace
}  // namespace securitytest
