// The admin program's procedures by name.
// Written by talvane-program-gen from admin_client/protocol/program_table.h; do not edit.
#pragma once

#include <cstdint>

namespace talvane {

enum Procedure : uint32_t {
  kProcNull = 0,
  kProcGetSystemAccount = 1,
  kProcPutSystemAccount = 2,
  kProcGetTaskServerAccount = 3,
  kProcStartTalvane = 4,
  kProcStopTalvane = 5,
  kProcExclusiveUse = 6,
  kProcCheckAllStatuses = 7,
  kProcStopExternalTasks = 8,
  kProcProgramsUnmap = 9,
  kProcStopSubSystem = 10,
  kProcGetTaskList = 11,
  kProcGetSubSysList = 12,
  kProcStartTaskByName = 13,
  kProcStopTaskByName = 14,
  kProcGetDBPermis = 17,
  kProcGetDBVersion = 18,
  kProcGetAuditTrail = 19,
  kProcSetAuditTrail = 20,
  kProcStartTask = 21,
  kProcAddTask = 22,
  kProcRemoveTask = 23,
  kProcUpdateTask = 24,
  kProcCheckTalvaneStatus = 25,
  kProcGetTalvaneState = 26,
  kProcSetTalvaneState = 27,
  kProcGetRightsList = 28,
  kProcGetDatabaseACL = 29,
  kProcSetDatabaseACL = 30,
  kProcGetRolesList = 31,
  kProcRefreshRolesList = 32,
  kProcServerVersion = 33,
  kProcGetRightsListEx = 34,
  kProcGetDatabaseACLEx = 35,
  kProcSetDatabaseACLEx = 36,
  kProcGetRolesListEx = 37,
  kProcGetBPCParameters = 38,
  kProcSetBPCParameters = 39,
  kProcGetDBClockStatus = 40,
  kProcStartTalvaneFromCluster = 43,
  kProcStopTalvaneFromCluster = 44,
  kProcIsInFailoverCluster = 45,
};

}  // namespace talvane
