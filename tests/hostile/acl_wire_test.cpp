// SetRemoteDatabaseACLEx on an older server converts the caller's 64-byte
// names into temporary 32-byte ones. Whatever the heap held before, and
// whatever the caller's names hold after their NUL, the units after each
// converted name's NUL go out as zeros.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "caller_wire.h"
#include "exports.h"
#include "fake_server.h"
#include "oncrpc/big_endian.h"
#include "protocol/procedures.h"
#include "talvane_admin.h"

namespace hostile {
namespace {

using testsupport::words;
using testsupport::operator+;

// Leaves freed blocks of `size` bytes full of 0xAB for the allocator to
// hand out next.
void dirty_heap(size_t size) {
  std::vector<void*> blocks;
  for (int i = 0; i < 16; ++i) {
    void* p = std::malloc(size);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, size);
    blocks.push_back(p);
  }
  for (void* p : blocks) std::free(p);
}

TEST(AclConversion, OlderServerGetsZerosAfterEveryConvertedName) {
  testsupport::FakeServer fake;
  testsupport::PmapOverride pmap(fake.port());
  fake.reply(talvane::kProcServerVersion, words({1, 1}));
  fake.reply(talvane::kProcSetDatabaseACL, words({0}));
  const testsupport::CallerWire wire = testsupport::caller_wire();

  const std::vector<std::string> names = {"", "A", "Auditors", std::string(31, 'x'), "Ops"};
  const int32_t count = static_cast<int32_t>(names.size());
  std::vector<RoleEntryEx> entries(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::memset(entries[i].name, 'S', sizeof entries[i].name);  // stale after the NUL
    std::memcpy(entries[i].name, names[i].c_str(), names[i].size() + 1);
    entries[i].value1 = static_cast<int32_t>(i);
    entries[i].value2 = -static_cast<int32_t>(i);
  }
  dirty_heap(names.size() * sizeof(RoleEntry));
  ASSERT_EQ(SetRemoteDatabaseACLEx(target(), 0, count, entries.data()), 0);

  std::vector<testsupport::RecordedCall> calls = fake.calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[1].procedure, talvane::kProcSetDatabaseACL);
  const testsupport::Bytes& args = calls[1].args;
  const testsupport::Bytes opening =
      wire.lengths + wire.body +
      words({static_cast<uint32_t>(count), static_cast<uint32_t>(count)});
  ASSERT_EQ(args.size(), opening.size() + names.size() * (32 * 4 + 8));
  ASSERT_TRUE(std::equal(opening.begin(), opening.end(), args.begin()));
  size_t zeroUnits = 0;
  std::vector<std::string> stale;  // units after a NUL that are not zero
  for (size_t i = 0; i < names.size(); ++i) {
    const uint8_t* entry = args.data() + opening.size() + i * (32 * 4 + 8);
    for (size_t k = 0; k < 32; ++k) {
      const uint32_t unit = oncrpc::load_be32(entry + 4 * k);
      if (k < names[i].size()) {
        EXPECT_EQ(unit, static_cast<uint32_t>(static_cast<unsigned char>(names[i][k])))
            << "name " << i << " unit " << k;
      } else if (unit == 0) {
        ++zeroUnits;
      } else {
        stale.push_back("name " + std::to_string(i) + " unit " + std::to_string(k) + ": " +
                        testsupport::hex(testsupport::Bytes(entry + 4 * k, entry + 4 * k + 4)));
      }
    }
    EXPECT_EQ(oncrpc::load_be32(entry + 128), static_cast<uint32_t>(i));
    EXPECT_EQ(oncrpc::load_be32(entry + 132), static_cast<uint32_t>(-static_cast<int32_t>(i)));
  }
  EXPECT_TRUE(stale.empty()) << stale.size() << " units after a NUL are not zero, first "
                             << (stale.empty() ? "" : stale.front());
  std::printf("acl conversion: %zu names, %zu units after their NULs: %zu zero, %zu not\n",
              names.size(), zeroUnits + stale.size(), zeroUnits, stale.size());
}

}  // namespace
}  // namespace hostile
