// The family end to end against the simulator, answering as version 2 and
// as version 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "oncrpc/client.h"
#include "protocol/procedures.h"
#include "protocol/security_records.h"
#include "sim_control.h"
#include "talvane_admin.h"

namespace {

using testsupport::kLoopback;

// These names sit at the edges of a 32-byte name field: 32 characters fill it with no room for a
// NUL, and 37 run past it. With a NUL forced at byte 31, kName32 becomes "Night Shift Batch
// Control Agent", one letter short.
const std::string kName32 = "Night Shift Batch Control Agents";       // 32 characters
const std::string kName37 = "Regional Operations Supervisors Group";  // 37 characters
const std::string kRight32 = "Bypass Row Level Security Checks";      // 32 characters

// Stops at the first NUL or at size, whichever comes first, so a field filled to its last byte is
// read whole and never overrun. Reading such a field as a C string would run past its end.
std::string name_of(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Zeroing the entry first gives a name shorter than the field its NUL, which AclRoundTrip needs
// when it reads written[i].name as a C string. The copy is capped at the field, so an overlong
// name is cut without a terminator.
RoleEntryEx role_ex(const std::string& name, int32_t value1, int32_t value2) {
  RoleEntryEx e;
  std::memset(&e, 0, sizeof e);
  std::memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name));
  e.value1 = value1;
  e.value2 = value2;
  return e;
}

// The parameter is the version the simulator is told to answer as, so each TEST_P body runs once
// per version and picks its expected values with newer().
class Simulator : public ::testing::TestWithParam<int32_t> {
 protected:
  // A failed ASSERT here keeps the test body from running. The reset drops what an earlier test
  // wrote; LongRoleNamesInTheAcl depends on it when it expects the starting list of three entries.
  void SetUp() override {
    ASSERT_NE(testsupport::sim_port(), 0) << "no simulator (TALVANE_SIM_PORT)";
    ASSERT_TRUE(testsupport::sim_reset());
    ASSERT_TRUE(testsupport::sim_set_version(GetParam()));
  }
  bool newer() const { return GetParam() >= 2; }

  // The ACL through the Ex read, names as C strings.
  std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> acl_ex() {
    RoleEntryEx entries[16];
    std::memset(entries, 0, sizeof entries);
    int32_t count = 16, total = 0;
    EXPECT_EQ(GetRemoteDatabaseACLEx(kLoopback, 0, &count, entries, &total), 0);
    // The total is the length of the server's list and the count is what was handed over, so
    // equality shows that 16 entries were room enough.
    EXPECT_EQ(count, total);
    std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> out;
    // EXPECT does not stop the function, so the second bound keeps the loop inside the array even
    // if a wrong count above 16 came back.
    for (int32_t i = 0; i < count && i < 16; ++i)
      out.push_back({name_of(entries[i].name, 64), {entries[i].value1, entries[i].value2}});
    return out;
  }
};

TEST_P(Simulator, DatabaseFactsAndClock) {
  int32_t value1 = 0, value2 = 0;
  EXPECT_EQ(GetRemoteDBPermis(kLoopback, 0, 0, &value1, &value2), 0);
  EXPECT_EQ(value1, 1);
  EXPECT_EQ(value2, 0x2F);

  char text[64];
  int32_t size = sizeof text, v1 = 0, v2 = 0, v3 = 0;
  EXPECT_EQ(GetRemoteDBVersion(kLoopback, 0, &v1, &v2, &v3, text, &size), 0);
  EXPECT_EQ((std::vector<int32_t>{v1, v2, v3}), (std::vector<int32_t>{8, 2, 1}));
  // Has to be fatal: a negative size cast to size_t below would ask for a huge string.
  ASSERT_GT(size, 0);
  // The text has 25 characters, and the explicit \0 makes 26. Giving the length keeps that NUL in
  // the string, so this also checks that the returned size counts the terminator.
  EXPECT_EQ(std::string(text, static_cast<size_t>(size)),
            std::string("Talvane 8.2.1 (simulated)\0", 26));

  size = 4;  // too small for the text: the server's -147, nothing written
  // Overwrites the text left by the first call; otherwise its first byte would still be 'T' and
  // say nothing about the second call.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(GetRemoteDBVersion(kLoopback, 0, &v1, &v2, &v3, text, &size), -147);
  EXPECT_EQ(text[0], 'x');

  int32_t clock = 0;
  EXPECT_EQ(GetRemoteDBClockStatus(kLoopback, 0, &clock), 0);
  EXPECT_EQ(clock, 1);
}

TEST_P(Simulator, AuditTrailWriteThenRead) {
  char reply[128];
  int32_t replySize = sizeof reply;
  EXPECT_EQ(SetRemoteAuditTrailConfiguration(kLoopback, 0, 0, 90, &replySize, reply), 0);
  ASSERT_GT(replySize, 0);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. What follows "by " is left unchecked.
  EXPECT_EQ(std::string(reply).rfind("audit trail set to 0/90 by ", 0), 0u) << reply;

  // The values start at -1, which is neither 0 nor 90, so both expectations fail unless the read
  // stores something.
  int32_t value1 = -1, value2 = -1, size1 = 64, size2 = 64;
  char text1[64], text2[64];
  EXPECT_EQ(GetRemoteAuditTrailConfiguration(kLoopback, 0, &value1, &value2, text1, &size1, text2,
                                             &size2),
            0);
  EXPECT_EQ(value1, 0);
  EXPECT_EQ(value2, 90);
  EXPECT_STREQ(text1, "C:\\Talvane\\Audit");
  // Sizes count the NUL: the path has 16 characters, so 17 comes back.
  EXPECT_EQ(size1, 17);
  EXPECT_STREQ(text2, "talvane_audit.log");
}

TEST_P(Simulator, BpcWriteThenReadAndTheNeededSize) {
  const std::string workspace(39, 'W');  // 40 bytes with its NUL
  // The lengths passed in include the NUL as well: ten characters of date and one terminator give
  // 11.
  EXPECT_EQ(SetRemoteBPCParameters(kLoopback, 0, workspace.c_str(), 40, "2025-03-01", 11), 0);

  char small[16], date[32];
  std::memset(small, 'x', sizeof small);
  // Sizes go in as room and come back as length. The 40-byte workspace does not fit in 16, so the
  // call fails with -147 but still reports 40, which tells a caller how much to allocate.
  int32_t smallSize = sizeof small, dateSize = sizeof date;
  EXPECT_EQ(GetRemoteBPCParameters(kLoopback, 0, small, &smallSize, date, &dateSize), -147);
  EXPECT_EQ(smallSize, 40);
  EXPECT_EQ(small[0], 'x');

  char room[64];
  int32_t roomSize = sizeof room;
  // Set again because the failed call was free to change it, and it must state the real room
  // before the second read.
  dateSize = sizeof date;
  EXPECT_EQ(GetRemoteBPCParameters(kLoopback, 0, room, &roomSize, date, &dateSize), 0);
  EXPECT_EQ(roomSize, 40);
  EXPECT_EQ(std::string(room), workspace);
  EXPECT_EQ(dateSize, 11);
  EXPECT_STREQ(date, "2025-03-01");
}

TEST_P(Simulator, RightsAndRolesLists) {
  RightEntry rights[8];
  int32_t count = 8, total = 0;
  EXPECT_EQ(GetRemoteRightsList(kLoopback, 0, &count, rights, &total), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(total, 5);
  // Compared by explicit length because the name takes all 32 bytes and has no NUL.
  EXPECT_EQ(std::string(rights[3].name, 32), kRight32);

  // Only the total, for a caller without an array.
  total = 0;
  EXPECT_EQ(GetRemoteRightsList(kLoopback, 0, nullptr, nullptr, &total), 0);
  EXPECT_EQ(total, 5);

  count = 8;
  EXPECT_EQ(GetRemoteRightsListEx(kLoopback, 0, &count, rights, &total), 0);
  EXPECT_EQ(count, 5);
  // An older server's list has its names cut by a NUL at byte 31.
  EXPECT_EQ(name_of(rights[3].name, 32), newer() ? kRight32 : kRight32.substr(0, 31));

  RoleEntry roles[8];
  count = 8;
  EXPECT_EQ(GetRemoteRolesList(kLoopback, 0, &count, roles, &total), 0);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(std::string(roles[3].name, 32), kName37.substr(0, 32));  // cut, no NUL

  // Zeroed so that an entry the call leaves alone reads as an empty name.
  RoleEntryEx rolesEx[8];
  std::memset(rolesEx, 0, sizeof rolesEx);
  count = 8;
  EXPECT_EQ(GetRemoteRolesListEx(kLoopback, 0, &count, rolesEx, &total), 0);
  EXPECT_EQ(count, 6);
  // On version 1 the 37-character name arrives as its first 31 bytes, "Regional Operations
  // Supervisors". Entry 4, exactly 32 characters long, loses its last letter in the same way.
  EXPECT_STREQ(rolesEx[3].name, newer() ? kName37.c_str() : kName37.substr(0, 31).c_str());
  EXPECT_STREQ(rolesEx[4].name, newer() ? kName32.c_str() : kName32.substr(0, 31).c_str());
  EXPECT_STREQ(rolesEx[0].name, "Administrators");
  EXPECT_EQ(rolesEx[3].value1, 4);

  // A short array: two entries of six, and on an older server nothing
  // converted (the total is above the count).
  std::memset(rolesEx, 0, sizeof rolesEx);
  count = 2;
  EXPECT_EQ(GetRemoteRolesListEx(kLoopback, 0, &count, rolesEx, &total), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(total, 6);
  // The empty string expected for version 1 is the zero fill from the memset above, which proves
  // that the entry was not touched.
  EXPECT_STREQ(rolesEx[1].name, newer() ? "Database Operators" : "");
}

// The Ex reads still produce a list on version 1, but a refresh has nothing older to fall back on
// and returns -173.
TEST_P(Simulator, RolesRefreshNeedsVersionTwo) {
  EXPECT_EQ(RefreshRemoteRolesList(kLoopback), newer() ? 0 : -173);
}

TEST_P(Simulator, OlderServerDoesNotOfferTheNewerProcedures) {
  for (uint32_t procedure : {talvane::kProcRefreshRolesList, talvane::kProcGetRightsListEx,
                             talvane::kProcGetDatabaseACLEx, talvane::kProcSetDatabaseACLEx,
                             talvane::kProcGetRolesListEx}) {
    SCOPED_TRACE(procedure);
    oncrpc::Client* client = oncrpc::client_create(kLoopback, 300364, 1, "tcp");
    // Fatal, so a null client never reaches the call below.
    ASSERT_NE(client, nullptr);
    talvane::ListRequest request{0, nullptr};
    // The same ListRequest goes to all five procedures, the ACL write included, and no result is
    // decoded. Only the call status matters, so for version 2 the test rules out "procedure
    // unavailable" and accepts any other outcome.
    oncrpc::CallStatus status =
        oncrpc::client_call(client, procedure, talvane::xdr_as_proc<talvane::xdr_ListRequest>,
                            &request, nullptr, nullptr, 10, 0);
    // Destroyed before the status is judged, so the client is released on both branches.
    oncrpc::client_destroy(client);
    if (newer()) {
      EXPECT_NE(status, oncrpc::kCallProcUnavailable);
    } else {
      EXPECT_EQ(status, oncrpc::kCallProcUnavailable);
    }
  }
}

TEST_P(Simulator, AclRoundTrip) {
  // The third name is cut to 31 characters, the longest that leaves room for a NUL in 32 bytes, so
  // both versions accept it. Its -3 checks that the sign survives the trip.
  const std::vector<RoleEntryEx> written = {role_ex("Administrators", 0xFFFF, 1),
                                            role_ex("Night Operators", 0x0F, 0),
                                            role_ex(kName32.substr(0, 31), 3, -3)};
  EXPECT_EQ(SetRemoteDatabaseACLEx(kLoopback, 0, 3, written.data()), 0);
  auto back = acl_ex();
  // Fatal because the loop below indexes three entries.
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].first, written[i].name);
    EXPECT_EQ(back[i].second.first, written[i].value1);
    EXPECT_EQ(back[i].second.second, written[i].value2);
  }

  // The 32-byte read and write of the same list.
  RoleEntry shortEntries[8];
  int32_t count = 8, total = 0;
  EXPECT_EQ(GetRemoteDatabaseACL(kLoopback, 0, &count, shortEntries, &total), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(shortEntries[1].name, "Night Operators");
  // Writes back two of the three entries just read. The list then holds two, so a write replaces
  // the whole list and does not merge into it.
  EXPECT_EQ(SetRemoteDatabaseACL(kLoopback, 0, 2, shortEntries), 0);
  EXPECT_EQ(acl_ex().size(), 2u);

  // A count of zero with a null array is a valid write that empties the list.
  EXPECT_EQ(SetRemoteDatabaseACLEx(kLoopback, 0, 0, nullptr), 0);
  EXPECT_TRUE(acl_ex().empty());
}

TEST_P(Simulator, LongRoleNamesInTheAcl) {
  const std::vector<RoleEntryEx> written = {role_ex("Auditors", 1, 1), role_ex(kName37, 2, 2)};
  int32_t result = SetRemoteDatabaseACLEx(kLoopback, 0, 2, written.data());
  // Read back even when the write was refused, to show whether a refusal changed anything.
  auto back = acl_ex();
  if (newer()) {
    EXPECT_EQ(result, 0);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].first, kName37);
    // The 32-byte read shows the first 32 bytes, with no NUL.
    RoleEntry shortEntries[2];
    int32_t count = 2, total = 0;
    EXPECT_EQ(GetRemoteDatabaseACL(kLoopback, 0, &count, shortEntries, &total), 0);
    EXPECT_EQ(std::string(shortEntries[1].name, 32), kName37.substr(0, 32));
  } else {
    // Refused before sending: the list stays as the simulator started.
    EXPECT_EQ(result, -156);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].first, "Administrators");
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, Simulator, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           // The suffix makes names such as
                           // Versions/Simulator.AclRoundTrip/version2. It has to be unique and
                           // made of letters, digits or underscores.
                           return "version" + std::to_string(info.param);
                         });

}  // namespace
