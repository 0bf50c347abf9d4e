// The version gate of the Ex exports and the refresh, and the conversions
// between 32-byte and 64-byte names against servers below version 2.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "core/frame.h"
#include "fixture.h"

namespace securitytest {
namespace {

using Conversion = FakeServerTest;

// Lengths at the edges of the two field sizes: 31 characters and a NUL fill 32 bytes, 32 leave no
// byte for the NUL, 37 need the 64-byte field, and 64 fill that one without a NUL.
const std::string kName32 = "Night Shift Batch Control Agents";       // 32 characters
const std::string kName31 = "Night Shift Batch Control Agent";        // 31
const std::string kName37 = "Regional Operations Supervisors Group";  // 37
const std::string kName64(64, 'N');

// How a server answers the version query.
struct ServerKind {
  enum Answer { kWord, kRejected, kUndecodable, kClosed, kReset };
  const char* name;
  Answer answer;
  int32_t word;
  bool newer;
};

// Bit 28 does not count towards the version: 0x10000001 is taken as 1 and 0x10000002 as 2. The
// word is compared as signed, so -2 is older, and an answer that yields no version is older too.
const ServerKind kKinds[] = {
    {"version 2", ServerKind::kWord, 2, true},
    {"version 3", ServerKind::kWord, 3, true},
    {"version 1", ServerKind::kWord, 1, false},
    {"version 0", ServerKind::kWord, 0, false},
    {"negative word", ServerKind::kWord, -2, false},
    {"flag bit 28 over version 1", ServerKind::kWord, 0x10000001, false},
    {"flag bit 28 over version 2", ServerKind::kWord, 0x10000002, true},
    {"the version query rejected", ServerKind::kRejected, 0, false},
    // These break the connection: the older procedure goes out on a new one.
    {"an answer that does not decode", ServerKind::kUndecodable, 0, false},
    {"the connection reset after the answer began", ServerKind::kReset, 0, false},
    {"the connection closed instead of an answer", ServerKind::kClosed, 0, false},  // last
};

struct Gated {
  const char* name;
  uint32_t newer;  // procedure on a newer server
  uint32_t older;  // on an older one; kProcNull: none, the export refuses with -173
  int32_t timeout;
};

const Gated kGated[] = {
    {"RefreshRemoteRolesList", talvane::kProcRefreshRolesList, talvane::kProcNull, 300},
    {"GetRemoteRightsListEx", talvane::kProcGetRightsListEx, talvane::kProcGetRightsList, 60},
    {"GetRemoteRolesListEx", talvane::kProcGetRolesListEx, talvane::kProcGetRolesList, 300},
    {"GetRemoteDatabaseACLEx", talvane::kProcGetDatabaseACLEx, talvane::kProcGetDatabaseACL, 300},
    {"SetRemoteDatabaseACLEx", talvane::kProcSetDatabaseACLEx, talvane::kProcSetDatabaseACL, 300},
};

// Offers room for two entries; for the ACL write the two are zeroed, so their empty names pass the
// length check of the older path. A name that matches no branch ends in SetRemoteDatabaseACLEx, so
// a new row in kGated needs a branch of its own.
int32_t call_gated(const std::string& name) {
  int32_t count = 2, total = 0;
  RightEntry rights[2];
  RoleEntryEx roles[2];
  std::memset(roles, 0, sizeof roles);
  if (name == "RefreshRemoteRolesList") return RefreshRemoteRolesList(kServer);
  if (name == "GetRemoteRightsListEx")
    return GetRemoteRightsListEx(kServer, 0, &count, rights, &total);
  if (name == "GetRemoteRolesListEx")
    return GetRemoteRolesListEx(kServer, 0, &count, roles, &total);
  if (name == "GetRemoteDatabaseACLEx")
    return GetRemoteDatabaseACLEx(kServer, 0, &count, roles, &total);
  return SetRemoteDatabaseACLEx(kServer, 0, 2, roles);
}

TEST_F(Conversion, TheVersionQueryChoosesTheProcedure) {
  // Laid out as status, optional count, number of entries, the entries, optional total.
  const Bytes emptyList = words({0}) + present(0) + words({0}) + present(0);
  for (uint32_t p : {talvane::kProcGetRightsList, talvane::kProcGetDatabaseACL,
                     talvane::kProcGetRolesList, talvane::kProcGetRightsListEx,
                     talvane::kProcGetDatabaseACLEx, talvane::kProcGetRolesListEx})
    fake.reply(p, emptyList);
  for (uint32_t p : {talvane::kProcSetDatabaseACL, talvane::kProcRefreshRolesList,
                     talvane::kProcSetDatabaseACLEx})
    fake.reply(p, words({0}));
  for (const ServerKind& kind : kKinds) {
    // Undoes the reset that an earlier kind may have set.
    fake.after_reply(talvane::kProcServerVersion, testsupport::FakeServer::After::kStayOpen);
    switch (kind.answer) {
      case ServerKind::kWord:
        server_version(kind.word);
        break;
      case ServerKind::kRejected:
        // PROC_UNAVAIL: a rejected call, so the version counts as 1.
        fake.respond(talvane::kProcServerVersion, [](const testsupport::RecordedCall& c) {
          // 0x80000018 is the last-fragment bit and a length of 24 bytes, the six words after it:
          // xid, reply, accepted, two for an empty verifier, and the 3. The xid is the call's own,
          // so that the client can match the reply.
          return words({0x80000018u, c.xid, 1, 0, 0, 0, 3});
        });
        break;
      case ServerKind::kUndecodable:
        fake.reply(talvane::kProcServerVersion,
                   words({5, 2}));  // a presence flag that is neither 0 nor 1
        break;
      case ServerKind::kClosed:
        fake.close_on(talvane::kProcServerVersion);  // for good: this kind comes last
        break;
      case ServerKind::kReset:
        fake.respond(talvane::kProcServerVersion, [](const testsupport::RecordedCall& c) {
          // The record mark announces 32 bytes but four words follow, 16 bytes, so the record is
          // still incomplete when the reset comes.
          return words({0x80000020u, c.xid, 1, 0, 0});  // cut short, then reset
        });
        fake.after_reply(talvane::kProcServerVersion, testsupport::FakeServer::After::kReset);
        break;
    }
    for (const Gated& g : kGated) {
      SCOPED_TRACE(std::string(kind.name) + ", " + g.name);
      fake.clear_calls();
      // Calls observed so far are skipped by position, which leaves this export's own in seen.
      size_t before = observed_calls().size();
      int32_t result = call_gated(g.name);
      std::vector<std::pair<uint32_t, int32_t>> seen = observed_calls();
      seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
      // Each export asks for the version anew, with 60 seconds. For the refresh on an older server
      // this stays the single call, and the result is -173.
      std::vector<std::pair<uint32_t, int32_t>> expected = {{talvane::kProcServerVersion, 60}};
      if (kind.newer) {
        expected.emplace_back(g.newer, g.timeout);
      } else if (g.older != talvane::kProcNull) {
        expected.emplace_back(g.older, g.timeout);
      }
      EXPECT_EQ(seen, expected);
      EXPECT_EQ(result, kind.newer || g.older != talvane::kProcNull ? 0 : -173);
      // A timeout raised for a procedure, such as 300 for the ACL calls, is back at 60 once the
      // export returns.
      EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
    }
  }
  fake.after_reply(talvane::kProcServerVersion, testsupport::FakeServer::After::kStayOpen);
}

TEST_F(Conversion, OlderRolesListIsCutToThirtyOneCharactersWithItsNul) {
  server_version(1);
  fake.reply(talvane::kProcGetRolesList, words({0}) + present(2) + words({2}) +
                                             role_wire(kName32, 5, 6) +
                                             role_wire("Auditors", 3, 4) + present(2));
  RoleEntryEx entries[3];
  // The fill shows what the export wrote: bytes it left alone still read 'Z'.
  std::memset(entries, 'Z', sizeof entries);
  int32_t count = 3, total = 0;
  EXPECT_EQ(GetRemoteRolesListEx(kServer, 0, &count, entries, &total), 0);
  // The last word is the caller's count, the number of entries there is room for.
  EXPECT_EQ(args_of(talvane::kProcGetRolesList), words({0, 1, 3}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(total, 2);
  // strncpy over 32 bytes, then a NUL at byte 31; bytes 32 to 63 as they were.
  EXPECT_EQ(std::string(entries[0].name, 32), kName31 + std::string(1, '\0'));
  EXPECT_EQ(std::string(entries[0].name + 32, 32), std::string(32, 'Z'));
  EXPECT_EQ(entries[0].value1, 5);
  EXPECT_EQ(entries[0].value2, 6);
  // strncpy pads a short name with zeros: 8 characters and 24 NULs.
  EXPECT_EQ(std::string(entries[1].name, 32), "Auditors" + std::string(24, '\0'));
  EXPECT_EQ(std::string(entries[1].name + 32, 32), std::string(32, 'Z'));
  EXPECT_EQ(entries[1].value1, 3);
  RoleEntryEx untouched;
  std::memset(&untouched, 'Z', sizeof untouched);
  EXPECT_EQ(std::memcmp(&entries[2], &untouched, sizeof untouched), 0);
}

TEST_F(Conversion, NewerRolesListIsCopiedAsReceived) {
  server_version(2);
  // The name fills all 64 bytes, and no NUL may be forced into it as on the older path, so the
  // whole entry is compared.
  fake.reply(talvane::kProcGetRolesListEx,
             words({0}) + present(1) + words({1}) + role_ex_wire(kName64, 7, 8) + present(1));
  RoleEntryEx entries[2];
  int32_t count = 2, total = 0;
  EXPECT_EQ(GetRemoteRolesListEx(kServer, 0, &count, entries, &total), 0);
  RoleEntryEx expected = role_ex(kName64, 7, 8);
  EXPECT_EQ(std::memcmp(&entries[0], &expected, sizeof expected), 0);
}

// Replies of the older procedure after which nothing, or only some of the
// entries, are converted.
struct PartialCase {
  const char* name;
  Bytes reply;
  int32_t result;
  int32_t count;  // stored back
  int32_t total;
  int converted;  // leading entries converted
};

TEST_F(Conversion, OlderListConvertsTotalCountEntriesOnlyWhenThatFits) {
  server_version(1);
  const Bytes two = words({2}) + role_wire("Auditors", 1, 1) + role_wire("Operators", 2, 2);
  // Conversion needs status 0 and a total no greater than the returned count, and then covers as
  // many entries as the total says. A total of 3 against a count of 2 converts none, although the
  // caller has room for three; a total of 1 converts the first. Count and total are stored even
  // when the status is -167. Without a count item the caller's 3 stays and nothing is converted,
  // although the total is 2.
  const std::vector<PartialCase> cases = {
      {"all", words({0}) + present(2) + two + present(2), 0, 2, 2, 2},
      {"total above count", words({0}) + present(2) + two + present(3), 0, 2, 3, 0},
      {"total below count", words({0}) + present(2) + two + present(1), 0, 2, 1, 1},
      {"server failure", words({u(-167)}) + present(2) + two + present(2), -167, 2, 2, 0},
      {"negative total", words({0}) + present(2) + two + present(-1), 0, 2, -1, 0},
      {"no count item", words({0}) + absent() + words({0}) + present(2), 0, 3, 2, 0},
  };
  for (const PartialCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reply(talvane::kProcGetRolesList, c.reply);
    RoleEntryEx entries[3];
    std::memset(entries, 'Z', sizeof entries);
    int32_t count = 3, total = 99;
    EXPECT_EQ(GetRemoteRolesListEx(kServer, 0, &count, entries, &total), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(total, c.total);
    const char* names[2] = {"Auditors", "Operators"};
    for (int i = 0; i < 3; ++i) {
      if (i < c.converted) {
        EXPECT_STREQ(entries[i].name, names[i]);
        EXPECT_EQ(entries[i].value1, i + 1);
      } else {
        EXPECT_EQ(entries[i].name[0], 'Z') << "entry " << i;
        // Four 'Z' bytes, 0x5A each, read as one integer.
        EXPECT_EQ(entries[i].value1, 0x5A5A5A5A) << "entry " << i;
      }
    }
  }
}

TEST_F(Conversion, OlderListWithNoRoomAsksForNone) {
  server_version(1);
  // With a count of 0 the call still goes out and brings the total. As 6 is above the returned
  // count of 0, nothing is converted.
  fake.reply(talvane::kProcGetRolesList, words({0}) + present(0) + words({0}) + present(6));
  RoleEntryEx entry;
  std::memset(&entry, 'Z', sizeof entry);
  int32_t count = 0, total = 0;
  EXPECT_EQ(GetRemoteRolesListEx(kServer, 0, &count, &entry, &total), 0);
  EXPECT_EQ(args_of(talvane::kProcGetRolesList), words({0, 1, 0}));
  EXPECT_EQ(total, 6);
  EXPECT_EQ(entry.name[0], 'Z');
}

TEST_F(Conversion, RightsListsOfBothVersions) {
  // One reply serves both procedures, since rights have 32-byte names in either version. The older
  // path still puts a NUL in the last byte, while the newer one leaves 32 characters with none.
  const Bytes reply = words({0}) + present(1) + words({1}) + right_wire(kName32, 4) + present(1);
  fake.reply(talvane::kProcGetRightsList, reply);
  fake.reply(talvane::kProcGetRightsListEx, reply);
  RightEntry entry;
  int32_t count = 1, total = 0;

  server_version(1);
  EXPECT_EQ(GetRemoteRightsListEx(kServer, 0, &count, &entry, &total), 0);
  EXPECT_EQ(std::string(entry.name, 32), kName31 + std::string(1, '\0'));
  EXPECT_EQ(entry.value, 4);

  server_version(2);
  // count is both room and result, so it is set again for the second call.
  count = 1;
  EXPECT_EQ(GetRemoteRightsListEx(kServer, 0, &count, &entry, &total), 0);
  EXPECT_EQ(std::string(entry.name, 32), kName32);
}

TEST_F(Conversion, OlderAclReadCarriesCredentialsAndConverts) {
  server_version(1);
  // The reply has space for the first 32 of the 37 characters, and the conversion gives up the
  // last of those for the NUL, which leaves 31.
  fake.reply(talvane::kProcGetDatabaseACL, words({0}) + present(1) + words({1}) +
                                               role_wire(kName37.substr(0, 32), 9, 1) + present(1));
  RoleEntryEx entries[2];
  std::memset(entries, 0, sizeof entries);
  int32_t count = 2, total = 0;
  EXPECT_EQ(GetRemoteDatabaseACLEx(kServer, 0, &count, entries, &total), 0);
  EXPECT_EQ(args_of(talvane::kProcGetDatabaseACL), wire.lengths + wire.body + words({1, 2}));
  EXPECT_EQ(std::string(entries[0].name), kName37.substr(0, 31));
  EXPECT_EQ(entries[0].value1, 9);
}

TEST_F(Conversion, OlderAclWriteSendsZeroFilledShortNames) {
  server_version(1);
  fake.reply(talvane::kProcSetDatabaseACL, words({0}));
  // Both names fit 32 bytes with their NUL. The stale text then fills bytes 9 to 31 of the second,
  // and the 'Q's fill the half of the first that the short form has no place for; neither may show
  // up in the expected entries.
  RoleEntryEx entries[2] = {role_ex(kName31, 1, 2), role_ex("Auditors", 3, 4)};
  // Bytes after the NUL must not reach the wire.
  std::memcpy(entries[1].name + 9, "STALE-STALE-STALE-STALE", 23);
  std::memset(entries[0].name + 32, 'Q', 32);
  EXPECT_EQ(SetRemoteDatabaseACLEx(kServer, 0, 2, entries), 0);
  EXPECT_EQ(args_of(talvane::kProcSetDatabaseACL), wire.lengths + wire.body + words({2, 2}) +
                                                       role_wire(kName31, 1, 2) +
                                                       role_wire("Auditors", 3, 4));
}

TEST_F(Conversion, OlderAclWriteRefusesLongNamesBeforeSending) {
  server_version(1);
  fake.reply(talvane::kProcSetDatabaseACL, words({0}));
  RoleEntryEx noNul;
  std::memset(&noNul, 'N', sizeof noNul);
  // A name without a NUL in its first 32 bytes is refused here, not cut as when a list is read.
  // One such name refuses the whole write with -156, even in third place after a 31-character name
  // that fits.
  const std::vector<std::pair<const char*, std::vector<RoleEntryEx>>> cases = {
      {"32 characters third", {role_ex("A", 1, 1), role_ex(kName31, 2, 2), role_ex(kName32, 3, 3)}},
      {"37 characters first", {role_ex(kName37, 1, 1)}},
      {"no NUL in 64 bytes", {role_ex("A", 1, 1), noNul}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    fake.clear_calls();
    EXPECT_EQ(
        SetRemoteDatabaseACLEx(kServer, 0, static_cast<int32_t>(c.second.size()), c.second.data()),
        -156);
    // 33 is kProcServerVersion: the names are checked once the version is known and before the
    // write would go out.
    EXPECT_EQ(procedures(), std::vector<uint32_t>{33});
    EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  }
}

TEST_F(Conversion, NewerAclWriteSendsNamesAsTheyStand) {
  server_version(2);
  fake.reply(talvane::kProcSetDatabaseACLEx, words({0}));
  RoleEntryEx entries[2] = {role_ex(kName37, 1, 2), role_ex(kName32, 3, 4)};
  // This text follows the NUL at byte 37 and ends at byte 50. The newer write sends all 64 bytes,
  // so it is expected on the wire, where the older write would leave it out. The 32-character name
  // is accepted here too.
  std::memcpy(entries[0].name + 38, "after-the-nul", 13);
  EXPECT_EQ(SetRemoteDatabaseACLEx(kServer, 0, 2, entries), 0);
  EXPECT_EQ(args_of(talvane::kProcSetDatabaseACLEx),
            wire.lengths + wire.body + words({2, 2}) +
                name_units(std::string(entries[0].name, 64), 64) + words({1, 2}) +
                role_ex_wire(kName32, 3, 4));
}

}  // namespace
}  // namespace securitytest
