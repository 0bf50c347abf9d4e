// The procedure table of the admin program, the one source of each
// procedure's number, diagnostic name (names never go on the wire),
// credentials flag and long timeout; the null-handle text is derived
// from the name.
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
  bool credentials;        // argument record opens with CallerCredentials
  int32_t timeoutSeconds;  // the call's long timeout; 0 (kNoLongTimeout): the standing 60 s
};

// The columns of the table below, by name.
constexpr bool kCredentialsSent = true;
constexpr bool kCredentialsNone = false;
constexpr int32_t kNoLongTimeout = 0;

// The table, in number order: number, name, credentials, long timeout.
inline constexpr ProcedureInfo kProcedureTable[] = {
    {kProcGetSystemAccount, "GetTalvaneSystemAccountFromRegistry_V1", kCredentialsSent,
     kNoLongTimeout},
    {kProcPutSystemAccount, "PutTalvaneSystemAccountToRegistry_V1", kCredentialsSent,
     kNoLongTimeout},
    {kProcGetTaskServerAccount, "GetTaskServerAccount_V1", kCredentialsSent, kNoLongTimeout},
    {kProcStartTalvane, "StartRPCTalvane_V1", kCredentialsSent, 3600},
    {kProcStopTalvane, "StopRPCTalvane_V1", kCredentialsSent, 3600},
    {kProcExclusiveUse, "GetGiveRPCTaskServExclUse_V1", kCredentialsSent, kNoLongTimeout},
    {kProcCheckAllStatuses, "CheckRPCAllStatuses_V1", kCredentialsSent, kNoLongTimeout},
    {kProcStopExternalTasks, "StopRPCExternalTasks_V1", kCredentialsSent, 3600},
    {kProcProgramsUnmap, "RequestRPCPrograms2Unmap_V1", kCredentialsSent, 3600},
    {kProcStopSubSystem, "StopRPCSubSystem_V1", kCredentialsSent, 3600},
    {kProcGetTaskList, "GetRPCTaskList_V1", kCredentialsSent, kNoLongTimeout},
    {kProcGetSubSysList, "GetRPCSubSysList_V1", kCredentialsSent, kNoLongTimeout},
    {kProcStartTaskByName, "StartRPCTaskByName_V1", kCredentialsSent, 3600},
    {kProcStopTaskByName, "StopRPCTaskByName_V1", kCredentialsSent, 3600},
    {kProcGetDBPermis, "GetRPCDBPermis_V1", kCredentialsSent, kNoLongTimeout},
    {kProcGetDBVersion, "GetRPCDBVersion_V1", kCredentialsSent, kNoLongTimeout},
    {kProcGetAuditTrail, "GetRPCAuditTrailConfiguration_V1", kCredentialsSent, kNoLongTimeout},
    {kProcSetAuditTrail, "SetRPCAuditTrailConfiguration_V1", kCredentialsSent, 600},
    {kProcStartTask, "StartRPCTask_V1", kCredentialsSent, 3600},
    {kProcAddTask, "AddRPCTaskToList_V1", kCredentialsSent, kNoLongTimeout},
    {kProcRemoveTask, "RemoveRPCTask_V1", kCredentialsSent, kNoLongTimeout},
    {kProcUpdateTask, "UpdateRPCTask_V1", kCredentialsSent, kNoLongTimeout},
    {kProcCheckTalvaneStatus, "CheckRPCTalvaneStatus_V1", kCredentialsSent, kNoLongTimeout},
    {kProcGetTalvaneState, "GetRPCTalvaneState_V1", kCredentialsSent, kNoLongTimeout},
    {kProcSetTalvaneState, "SetRPCTalvaneState_V1", kCredentialsSent, kNoLongTimeout},
    {kProcGetRightsList, "GetRPCRightsList_V1", kCredentialsNone, kNoLongTimeout},
    {kProcGetDatabaseACL, "GetRPCDatabaseACL_V1", kCredentialsSent, 300},
    {kProcSetDatabaseACL, "SetRPCDatabaseACL_V1", kCredentialsSent, 300},
    {kProcGetRolesList, "GetRPCRolesList_V1", kCredentialsNone, 300},
    {kProcRefreshRolesList, "RefreshRPCRolesList_V1", kCredentialsNone, 300},
    {kProcServerVersion, "GetTskServerRPCServerVersion_V1", kCredentialsNone, kNoLongTimeout},
    {kProcGetRightsListEx, "GetRPCRightsListEx_V1", kCredentialsNone, kNoLongTimeout},
    {kProcGetDatabaseACLEx, "GetRPCDatabaseACLEx_V1", kCredentialsSent, 300},
    {kProcSetDatabaseACLEx, "SetRPCDatabaseACLEx_V1", kCredentialsSent, 300},
    {kProcGetRolesListEx, "GetRPCRolesListEx_V1", kCredentialsNone, 300},
    {kProcGetBPCParameters, "GetRPCBPCParameters_V1", kCredentialsSent, kNoLongTimeout},
    {kProcSetBPCParameters, "SetRPCBPCParameters_V1", kCredentialsSent, kNoLongTimeout},
    {kProcGetDBClockStatus, "GetRPCDBClockStatus_V1", kCredentialsNone, kNoLongTimeout},
    {kProcStartTalvaneFromCluster, "StartRPCTalvaneFromCluster_V1", kCredentialsSent, 3600},
    {kProcStopTalvaneFromCluster, "StopRPCTalvaneFromCluster_V1", kCredentialsSent, 3600},
    {kProcIsInFailoverCluster, "GetRPCIsInFailoverCluster_V1", kCredentialsSent, kNoLongTimeout},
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

// What a call on a null handle traces: the name less its "_V1", then
// ":Client Handle=(nil)!". The texts are built at compile time, so no
// call builds a string.
const char* null_handle_text(const ProcedureInfo& procedure);

}  // namespace talvane
