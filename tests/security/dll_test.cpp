// The family through the shipped DLL, as a Windows program calls it: every
// export found by its plain name and called cdecl, against the Linux
// simulator answering as version 2 and as version 1.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dll_suite.h"
#include "sim_control.h"
#include "talvane_admin.h"

namespace {

constexpr const char* kServer = testsupport::kLoopback;

// The DLL's export of that name, typed as the header declares it (the
// declaration alone: nothing is linked).
#define EXPORT(name) find<decltype(&name)>(#name)

// The test parameter is the version number the simulator answers with, so each test body runs once
// as version 2 and once as version 1.
class SecurityDll : public testsupport::DllSuite<true, ::testing::TestWithParam<int32_t>> {
 protected:
  void SetUp() override {
    DllSuite::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the lines below would still run.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::sim_reset());
    // A fatal failure here keeps the test body from running against a simulator in the wrong state
    // or version.
    ASSERT_TRUE(testsupport::sim_set_version(GetParam()));
  }
  bool newer() const { return GetParam() >= 2; }
};

TEST_P(SecurityDll, DatabaseFactsAuditAndBpc) {
  auto permis = EXPORT(GetRemoteDBPermis);
  auto version = EXPORT(GetRemoteDBVersion);
  auto getAudit = EXPORT(GetRemoteAuditTrailConfiguration);
  auto setAudit = EXPORT(SetRemoteAuditTrailConfiguration);
  auto clock = EXPORT(GetRemoteDBClockStatus);
  auto getBpc = EXPORT(GetRemoteBPCParameters);
  auto setBpc = EXPORT(SetRemoteBPCParameters);
  // The lookups are checked together before the first call, since calling through a null pointer
  // would crash the run instead of failing the test.
  ASSERT_TRUE(permis && version && getAudit && setAudit && clock && getBpc && setBpc);

  int32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(permis(kServer, 0, 1, &a, &b), 0);
  EXPECT_EQ(b, 0x2F);
  char text[64];
  // The size goes in as the buffer's room and comes back as the text's length, so it has to be set
  // again before each reuse of the buffer.
  int32_t size = sizeof text;
  EXPECT_EQ(version(kServer, 0, &a, &b, &c, text, &size), 0);
  // The buffer starts uninitialised, so this comparison also relies on the terminating NUL
  // arriving with the text.
  EXPECT_STREQ(text, "Talvane 8.2.1 (simulated)");
  EXPECT_EQ(clock(kServer, 0, &a), 0);
  EXPECT_EQ(a, 1);

  size = sizeof text;
  // The 7 written here is what the read below must return in its second value.
  EXPECT_EQ(setAudit(kServer, 0, 1, 7, &size, text), 0);
  char text2[64];
  int32_t size2 = sizeof text2;
  size = sizeof text;
  EXPECT_EQ(getAudit(kServer, 0, &a, &b, text, &size, text2, &size2), 0);
  EXPECT_EQ(b, 7);

  // The sizes passed count the terminating NUL: 39 characters make 40, and the 10 of the date make
  // 11.
  const std::string workspace(39, 'W');
  EXPECT_EQ(setBpc(kServer, 0, workspace.c_str(), 40, "2025-01-01", 11), 0);
  char small[16];
  int32_t smallSize = sizeof small;
  size = sizeof text;
  // Forty bytes do not fit in 16, so the call fails with -147 and hands back the needed size in
  // place of the room.
  EXPECT_EQ(getBpc(kServer, 0, small, &smallSize, text, &size), -147);
  EXPECT_EQ(smallSize, 40);
}

TEST_P(SecurityDll, ListsAndTheAclWithTheirConversions) {
  auto rights = EXPORT(GetRemoteRightsList);
  auto rightsEx = EXPORT(GetRemoteRightsListEx);
  auto roles = EXPORT(GetRemoteRolesList);
  auto rolesEx = EXPORT(GetRemoteRolesListEx);
  auto refresh = EXPORT(RefreshRemoteRolesList);
  auto getAcl = EXPORT(GetRemoteDatabaseACL);
  auto setAcl = EXPORT(SetRemoteDatabaseACL);
  auto getAclEx = EXPORT(GetRemoteDatabaseACLEx);
  auto setAclEx = EXPORT(SetRemoteDatabaseACLEx);
  ASSERT_TRUE(rights && rightsEx && roles && rolesEx && refresh && getAcl && setAcl && getAclEx &&
              setAclEx);

  RightEntry rightEntries[8];
  // The count is room on entry and entries received on return: 8 goes in and 5 comes back, hence
  // the resets to 8 before later calls.
  int32_t count = 8, total = 0;
  EXPECT_EQ(rights(kServer, 0, &count, rightEntries, &total), 0);
  EXPECT_EQ(count, 5);
  count = 8;
  EXPECT_EQ(rightsEx(kServer, 0, &count, rightEntries, &total), 0);
  // The last of the 32 name bytes: version 2 delivers a name that fills the field with no NUL,
  // while version 1 ends it one byte earlier.
  EXPECT_EQ(rightEntries[3].name[31], newer() ? 's' : '\0');

  RoleEntry roleEntries[8];
  count = 8;
  EXPECT_EQ(roles(kServer, 0, &count, roleEntries, &total), 0);
  EXPECT_EQ(count, 6);
  RoleEntryEx longEntries[8];
  std::memset(longEntries, 0, sizeof longEntries);
  count = 8;
  EXPECT_EQ(rolesEx(kServer, 0, &count, longEntries, &total), 0);
  // The long name has 37 characters. Against version 1 it arrives as 31 characters, which with a
  // NUL is what a 32-byte name holds.
  EXPECT_EQ(std::string(longEntries[3].name),
            newer() ? "Regional Operations Supervisors Group" : "Regional Operations Supervisors");
  // Unlike the list calls, the refresh has no older form to fall back on, so version 1 yields
  // -173.
  EXPECT_EQ(refresh(kServer), newer() ? 0 : -173);

  RoleEntryEx written[2];
  // Zeroing first gives the bytes behind each name a known value, which the memcmp of whole
  // records below depends on.
  std::memset(written, 0, sizeof written);
  std::strcpy(written[0].name, "Administrators");
  written[0].value1 = 0xFFFF;
  std::strcpy(written[1].name, "Night Operators");
  written[1].value2 = -4;
  EXPECT_EQ(setAclEx(kServer, 0, 2, written), 0);
  RoleEntryEx back[4];
  std::memset(back, 0, sizeof back);
  count = 4;
  EXPECT_EQ(getAclEx(kServer, 0, &count, back, &total), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::memcmp(back, written, sizeof written), 0);

  count = 4;
  EXPECT_EQ(getAcl(kServer, 0, &count, roleEntries, &total), 0);
  EXPECT_STREQ(roleEntries[1].name, "Night Operators");
  // Writing replaces the whole list: the two entries stored above shrink to the one sent here, as
  // the next read shows.
  EXPECT_EQ(setAcl(kServer, 0, 1, roleEntries), 0);
  count = 4;
  EXPECT_EQ(getAclEx(kServer, 0, &count, back, &total), 0);
  EXPECT_EQ(count, 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, SecurityDll, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "version" + std::to_string(info.param);
                         });

}  // namespace
