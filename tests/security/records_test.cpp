// The record routines themselves: entries split across fragments decode
// as when whole, and the server direction (the simulator's) refuses
// requests that break their record.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "oncrpc/xdr.h"
#include "protocol/security_records.h"

namespace securitytest {
namespace {

using Records = FakeServerTest;

TEST_F(Records, EntriesSplitAcrossFragmentsDecodeAsWhole) {
  server_version(2);
  std::vector<RoleEntryEx> expected;
  Bytes array = words({12});
  for (int i = 0; i < 12; ++i) {
    std::string name = "Role number " + std::to_string(i) + std::string(40 + i, 'r');
    expected.push_back(role_ex(name, i, -i));
    array = array + role_ex_wire(name, i, -i);
  }
  const Bytes result = words({0}) + present(12) + array + present(12);
  // Fragment sizes that cut entries, units and integers at every offset,
  // and that leave runs of whole entries between the cut ones.
  for (size_t fragment :
       {size_t{1}, size_t{3}, size_t{7}, size_t{133}, size_t{600}, size_t{1001}, size_t{100000}}) {
    SCOPED_TRACE(fragment);
    fake.respond(talvane::kProcGetRolesListEx,
                 [result, fragment](const testsupport::RecordedCall& c) {
                   return testsupport::fragmented_reply(c.xid, result, fragment);
                 });
    RoleEntryEx entries[12];
    std::memset(entries, 0, sizeof entries);
    int32_t count = 12, total = 0;
    ASSERT_EQ(GetRemoteRolesListEx(kServer, 0, &count, entries, &total), 0);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(std::memcmp(entries, expected.data(), sizeof entries), 0);
  }
}

TEST(RecordRoutines, AclUpdateHoldsItsCountWordToItsCount) {
  // The same valid opening precedes each tail, so the tail alone decides the outcome. The explicit
  // length of 4 keeps the NUL inside each string.
  const Bytes opening =
      words({4, 4, 0}) + counted(std::string("RE0\0", 4)) + counted(std::string("VVU\0", 4));
  struct Case {
    const char* name;
    Bytes tail;
    bool ok;
  };
  // Each tail starts with the count and then the array's own count word. Two against one fails in
  // either direction, and a negative count fails even with no entries.
  const Case cases[] = {
      {"two of two", words({2, 2}) + role_wire("A", 1, 1) + role_wire("B", 2, 2), true},
      {"none", words({0, 0}), true},
      {"fewer than its count", words({2, 1}) + role_wire("A", 1, 1), false},
      {"more than its count", words({1, 2}) + role_wire("A", 1, 1) + role_wire("B", 2, 2), false},
      {"negative count", words({u(-1), 0}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    talvane::AclUpdate update{};
    // The entry layout is not part of the bytes, so it must be set before decoding starts.
    update.kind = &talvane::kRoleEntries;
    Bytes bytes = opening + c.tail;
    talvane::XdrStream xs;
    oncrpc::xdr_memory_decoder(&xs, bytes.data(), bytes.size());
    int ok = talvane::xdr_AclUpdate(&xs, &update);
    EXPECT_EQ(ok != 0, c.ok);
    if (ok) {
      // Success also means that the whole request was consumed, with nothing left behind the last
      // entry.
      EXPECT_EQ(oncrpc::xdr_memory_remaining(&xs), 0u);
    } else {
      // A failed decode released what it had taken.
      EXPECT_EQ(update.entries, nullptr);
      EXPECT_EQ(update.credentials.callerDomain, nullptr);
    }
    // Runs after a failure too, which works because the failed decode left null pointers behind.
    oncrpc::xdr_free(talvane::xdr_as_proc<talvane::xdr_AclUpdate>, &update);
  }
}

TEST(RecordRoutines, ReservedWordChecksItsLowByte) {
  struct Case {
    uint32_t word;
    bool ok;
  };
  // 256 is 0x100, whose low byte is zero, so it passes. 0x80000001 fails through the 01 at its
  // end, not through its high bit.
  for (const Case& c : {Case{0, true}, Case{256, true}, Case{1, false}, Case{0x80000001u, false}}) {
    SCOPED_TRACE(c.word);
    talvane::ListRequest request{};
    Bytes bytes = words({c.word}) + present(4);
    talvane::XdrStream xs;
    oncrpc::xdr_memory_decoder(&xs, bytes.data(), bytes.size());
    int ok = talvane::xdr_ListRequest(&xs, &request);
    EXPECT_EQ(ok != 0, c.ok);
    if (ok) {
      EXPECT_EQ(*request.entryCount, 4);
    }
    oncrpc::xdr_free(talvane::xdr_as_proc<talvane::xdr_ListRequest>, &request);
  }
}

// The status is a failure on purpose: the entries, both counts and the total are still written
// out. The count item and the array's count word come from separate fields, so both have to be
// set.
TEST(RecordRoutines, EntryListReplyEncodesInWireOrder) {
  RoleEntry entries[2] = {role("Auditors", 3, 4), role("Operators", -1, 0)};
  int32_t count = 2, total = 7;
  talvane::EntryListReply reply{};
  reply.status = -165;
  reply.entryCount = &count;
  reply.entriesLength = 2;
  // The record holds entries as plain bytes, and the kind set below tells the routine how to step
  // through them.
  reply.entries = reinterpret_cast<char*>(entries);
  reply.totalCount = &total;
  reply.kind = &talvane::kRoleEntries;
  oncrpc::XdrEncodeBuffer out;
  ASSERT_TRUE(talvane::xdr_EntryListReply(out.stream(), &reply));
  Bytes bytes(out.bytes(), out.bytes() + out.size());
  EXPECT_EQ(bytes, words({u(-165)}) + present(2) + words({2}) + role_wire("Auditors", 3, 4) +
                       role_wire("Operators", -1, 0) + present(7));
}

}  // namespace
}  // namespace securitytest
