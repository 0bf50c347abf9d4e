/*
 * Pins the procedure table, which gives each wire number a name, a credentials flag and a timeout.
 * One test walks the table and checks its entries against the lookup by number and the text for a
 * null handle; the next compares the enumerators with literal numbers. The last two look up the
 * credentials and timeout columns. The tests share no state and can run in any order, but a
 * procedure that is added or renumbered must be changed in the expectations here too.
 */
#include "protocol/procedures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

TEST(Procedures, TableEntriesAreConsistent) {
  uint32_t count = 0;
  const talvane::ProcedureInfo* table = talvane::procedure_table(&count);
  // Numbers 1 to 14, 17 to 40 and 43 to 45: 14 + 24 + 3 entries.
  EXPECT_EQ(count, 41u);
  std::set<uint32_t> numbers;
  for (uint32_t i = 0; i < count; ++i) {
    const auto& p = table[i];
    numbers.insert(p.number);
    std::string name = p.name;
    // An assertion, because size() - 3 would wrap round for a shorter name and substr would then
    // throw.
    ASSERT_GT(name.size(), 3u);
    EXPECT_EQ(name.substr(name.size() - 3), "_V1");
    EXPECT_EQ(std::string(talvane::null_handle_text(p)),
              name.substr(0, name.size() - 3) + ":Client Handle=(nil)!");
    // Compares addresses: the lookup has to return the table's own entry, not a copy.
    EXPECT_EQ(talvane::procedure_info(p.number), &p);
  }
  // The set drops duplicates, so equal sizes mean that no number occurs twice.
  EXPECT_EQ(numbers.size(), count);
  // Both ends and the holes between the ranges; 0 is kProcNull, which has no entry.
  for (uint32_t gap : {0u, 15u, 16u, 41u, 42u, 46u, 1000u})
    EXPECT_EQ(talvane::procedure_info(gap), nullptr);
}

// The wire numbers, written out once: every other test names its
// procedures, so a number changed in the table is caught here.
TEST(Procedures, WireNumbers) {
  using namespace talvane;
  const std::pair<Procedure, uint32_t> numbers[] = {
      {kProcNull, 0},
      {kProcGetSystemAccount, 1},
      {kProcPutSystemAccount, 2},
      {kProcGetTaskServerAccount, 3},
      {kProcStartTalvane, 4},
      {kProcStopTalvane, 5},
      {kProcExclusiveUse, 6},
      {kProcCheckAllStatuses, 7},
      {kProcStopExternalTasks, 8},
      {kProcProgramsUnmap, 9},
      {kProcStopSubSystem, 10},
      {kProcGetTaskList, 11},
      {kProcGetSubSysList, 12},
      {kProcStartTaskByName, 13},
      {kProcStopTaskByName, 14},
      {kProcGetDBPermis, 17},
      {kProcGetDBVersion, 18},
      {kProcGetAuditTrail, 19},
      {kProcSetAuditTrail, 20},
      {kProcStartTask, 21},
      {kProcAddTask, 22},
      {kProcRemoveTask, 23},
      {kProcUpdateTask, 24},
      {kProcCheckTalvaneStatus, 25},
      {kProcGetTalvaneState, 26},
      {kProcSetTalvaneState, 27},
      {kProcGetRightsList, 28},
      {kProcGetDatabaseACL, 29},
      {kProcSetDatabaseACL, 30},
      {kProcGetRolesList, 31},
      {kProcRefreshRolesList, 32},
      {kProcServerVersion, 33},
      {kProcGetRightsListEx, 34},
      {kProcGetDatabaseACLEx, 35},
      {kProcSetDatabaseACLEx, 36},
      {kProcGetRolesListEx, 37},
      {kProcGetBPCParameters, 38},
      {kProcSetBPCParameters, 39},
      {kProcGetDBClockStatus, 40},
      {kProcStartTalvaneFromCluster, 43},
      {kProcStopTalvaneFromCluster, 44},
      {kProcIsInFailoverCluster, 45},
  };
  for (const auto& [procedure, number] : numbers) {
    EXPECT_EQ(static_cast<uint32_t>(procedure), number);
    if (procedure != kProcNull) {
      EXPECT_NE(procedure_info(procedure), nullptr) << number;
    }
  }
  // Table names are not derived from the enumerators, so one is spelled out.
  EXPECT_STREQ(procedure_info(kProcStartTalvane)->name, "StartRPCTalvane_V1");
}

TEST(Procedures, CredentialColumn) {
  using namespace talvane;
  // The rights and roles lists go without credentials in both versions, while the ACL calls below
  // carry them.
  for (Procedure p :
       {kProcGetRightsList, kProcGetRolesList, kProcRefreshRolesList, kProcServerVersion,
        kProcGetRightsListEx, kProcGetRolesListEx, kProcGetDBClockStatus})
    EXPECT_FALSE(procedure_info(p)->credentials) << p;
  for (Procedure p : {kProcGetSystemAccount, kProcStartTalvane, kProcGetDatabaseACL,
                      kProcSetDatabaseACL, kProcGetDatabaseACLEx, kProcSetDatabaseACLEx,
                      kProcGetBPCParameters, kProcIsInFailoverCluster})
    EXPECT_TRUE(procedure_info(p)->credentials) << p;
  EXPECT_STREQ(null_handle_text(*procedure_info(kProcGetSystemAccount)),
               "GetTalvaneSystemAccountFromRegistry:Client Handle=(nil)!");
}

TEST(Procedures, TimeoutColumn) {
  using namespace talvane;
  const std::set<uint32_t> hour = {
      kProcStartTalvane,          kProcStopTalvane,   kProcStopExternalTasks,
      kProcProgramsUnmap,         kProcStopSubSystem, kProcStartTaskByName,
      kProcStopTaskByName,        kProcStartTask,     kProcStartTalvaneFromCluster,
      kProcStopTalvaneFromCluster};
  const std::set<uint32_t> fiveMinutes = {
      kProcGetDatabaseACL,   kProcSetDatabaseACL,   kProcGetRolesList,  kProcRefreshRolesList,
      kProcGetDatabaseACLEx, kProcSetDatabaseACLEx, kProcGetRolesListEx};
  uint32_t count = 0;
  const ProcedureInfo* table = procedure_table(&count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = table[i].number;
    // Whatever is in neither set and is not kProcSetAuditTrail must hold 0, so a new entry with a
    // timeout fails until it is listed here.
    const int32_t want = hour.count(n)             ? 3600
                         : fiveMinutes.count(n)    ? 300
                         : n == kProcSetAuditTrail ? 600
                                                   : 0;
    EXPECT_EQ(table[i].timeoutSeconds, want) << n;
  }
}

}  // namespace
