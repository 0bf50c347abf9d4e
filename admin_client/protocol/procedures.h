// The procedure table of the admin program, the one source of each
// procedure's number, diagnostic name (names never go on the wire),
// null-handle text, credentials flag and long timeout.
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

struct ProcedureInfo {
  uint32_t number;
  const char* name;        // diagnostic name, "..._V1"
  const char* nullHandle;  // name less "_V1", then ":Client Handle=(nil)!"
  bool credentials;        // argument record opens with CallerCredentials
  int32_t timeoutSeconds;  // the call's long timeout; 0 (kNoLongTimeout): the standing 60 s
};

// The columns of the table below, by name.
constexpr bool kCredentialsSent = true;
constexpr bool kCredentialsNone = false;
constexpr int32_t kNoLongTimeout = 0;

// The table, in number order; the null-handle texts are spelled out so
// that no call builds a string.
inline constexpr ProcedureInfo kProcedureTable[] = {
    {1, "GetTalvaneSystemAccountFromRegistry_V1", "GetTalvaneSystemAccountFromRegistry:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {2, "PutTalvaneSystemAccountToRegistry_V1", "PutTalvaneSystemAccountToRegistry:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {3, "GetTaskServerAccount_V1", "GetTaskServerAccount:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {4, "StartRPCTalvane_V1", "StartRPCTalvane:Client Handle=(nil)!",
     kCredentialsSent, 3600},
    {5, "StopRPCTalvane_V1", "StopRPCTalvane:Client Handle=(nil)!",
     kCredentialsSent, 3600},
    {6, "GetGiveRPCTaskServExclUse_V1", "GetGiveRPCTaskServExclUse:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {7, "CheckRPCAllStatuses_V1", "CheckRPCAllStatuses:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {8, "StopRPCExternalTasks_V1", "StopRPCExternalTasks:Client Handle=(nil)!",
     kCredentialsSent, 3600},
    {9, "RequestRPCPrograms2Unmap_V1", "RequestRPCPrograms2Unmap:Client Handle=(nil)!",
     kCredentialsSent, 3600},
    {10, "StopRPCSubSystem_V1", "StopRPCSubSystem:Client Handle=(nil)!",
     kCredentialsSent, 3600},
    {11, "GetRPCTaskList_V1", "GetRPCTaskList:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {12, "GetRPCSubSysList_V1", "GetRPCSubSysList:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {13, "StartRPCTaskByName_V1", "StartRPCTaskByName:Client Handle=(nil)!",
     kCredentialsSent, 3600},
    {14, "StopRPCTaskByName_V1", "StopRPCTaskByName:Client Handle=(nil)!",
     kCredentialsSent, 3600},
    {17, "GetRPCDBPermis_V1", "GetRPCDBPermis:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {18, "GetRPCDBVersion_V1", "GetRPCDBVersion:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {19, "GetRPCAuditTrailConfiguration_V1", "GetRPCAuditTrailConfiguration:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {20, "SetRPCAuditTrailConfiguration_V1", "SetRPCAuditTrailConfiguration:Client Handle=(nil)!",
     kCredentialsSent, 600},
    {21, "StartRPCTask_V1", "StartRPCTask:Client Handle=(nil)!",
     kCredentialsSent, 3600},
    {22, "AddRPCTaskToList_V1", "AddRPCTaskToList:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {23, "RemoveRPCTask_V1", "RemoveRPCTask:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {24, "UpdateRPCTask_V1", "UpdateRPCTask:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {25, "CheckRPCTalvaneStatus_V1", "CheckRPCTalvaneStatus:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {26, "GetRPCTalvaneState_V1", "GetRPCTalvaneState:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {27, "SetRPCTalvaneState_V1", "SetRPCTalvaneState:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {28, "GetRPCRightsList_V1", "GetRPCRightsList:Client Handle=(nil)!",
     kCredentialsNone, kNoLongTimeout},
    {29, "GetRPCDatabaseACL_V1", "GetRPCDatabaseACL:Client Handle=(nil)!",
     kCredentialsSent, 300},
    {30, "SetRPCDatabaseACL_V1", "SetRPCDatabaseACL:Client Handle=(nil)!",
     kCredentialsSent, 300},
    {31, "GetRPCRolesList_V1", "GetRPCRolesList:Client Handle=(nil)!",
     kCredentialsNone, 300},
    {32, "RefreshRPCRolesList_V1", "RefreshRPCRolesList:Client Handle=(nil)!",
     kCredentialsNone, 300},
    {33, "GetTskServerRPCServerVersion_V1", "GetTskServerRPCServerVersion:Client Handle=(nil)!",
     kCredentialsNone, kNoLongTimeout},
    {34, "GetRPCRightsListEx_V1", "GetRPCRightsListEx:Client Handle=(nil)!",
     kCredentialsNone, kNoLongTimeout},
    {35, "GetRPCDatabaseACLEx_V1", "GetRPCDatabaseACLEx:Client Handle=(nil)!",
     kCredentialsSent, 300},
    {36, "SetRPCDatabaseACLEx_V1", "SetRPCDatabaseACLEx:Client Handle=(nil)!",
     kCredentialsSent, 300},
    {37, "GetRPCRolesListEx_V1", "GetRPCRolesListEx:Client Handle=(nil)!",
     kCredentialsNone, 300},
    {38, "GetRPCBPCParameters_V1", "GetRPCBPCParameters:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {39, "SetRPCBPCParameters_V1", "SetRPCBPCParameters:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
    {40, "GetRPCDBClockStatus_V1", "GetRPCDBClockStatus:Client Handle=(nil)!",
     kCredentialsNone, kNoLongTimeout},
    {43, "StartRPCTalvaneFromCluster_V1", "StartRPCTalvaneFromCluster:Client Handle=(nil)!",
     kCredentialsSent, 3600},
    {44, "StopRPCTalvaneFromCluster_V1", "StopRPCTalvaneFromCluster:Client Handle=(nil)!",
     kCredentialsSent, 3600},
    {45, "GetRPCIsInFailoverCluster_V1", "GetRPCIsInFailoverCluster:Client Handle=(nil)!",
     kCredentialsSent, kNoLongTimeout},
};

// The entry of a procedure of the table, or null for any other number.
const ProcedureInfo* procedure_info(uint32_t number);

// The entry of a procedure the program defines (at compile time).
constexpr const ProcedureInfo& procedure_entry(Procedure procedure) {
  for (const ProcedureInfo& p : kProcedureTable) {
    if (p.number == procedure) return p;
  }
  return kProcedureTable[0];  // not reached for a Procedure of the table
}

// Every entry, in number order.
const ProcedureInfo* procedure_table(uint32_t* count);

}  // namespace talvane
