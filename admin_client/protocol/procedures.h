// The procedure table of the admin program, the one source of each
// procedure's number, diagnostic name (names never go on the wire),
// credentials flag, long timeout and whether it writes; the null-handle text is derived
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
  bool writes;             // the server changes something: never assume it did not
};

// The columns of the table below, by name.
constexpr bool kCredentialsSent = true;
constexpr bool kCredentialsNone = false;
constexpr int32_t kNoLongTimeout = 0;
constexpr bool kWrites = true;
constexpr bool kReads = false;

// The table, in number order: number, name, credentials, long timeout,
// whether it writes.
inline constexpr ProcedureInfo kProcedureTable[] = {
    {kProcGetSystemAccount, "GetTalvaneSystemAccountFromRegistry_V1", kCredentialsSent,
     kNoLongTimeout, kReads},
    {kProcPutSystemAccount, "PutTalvaneSystemAccountToRegistry_V1", kCredentialsSent,
     kNoLongTimeout, kWrites},
    {kProcGetTaskServerAccount, "GetTaskServerAccount_V1", kCredentialsSent, kNoLongTimeout,
     kReads},
    {kProcStartTalvane, "StartRPCTalvane_V1", kCredentialsSent, 3600, kWrites},
    {kProcStopTalvane, "StopRPCTalvane_V1", kCredentialsSent, 3600, kWrites},
    {kProcExclusiveUse, "GetGiveRPCTaskServExclUse_V1", kCredentialsSent, kNoLongTimeout, kWrites},
    {kProcCheckAllStatuses, "CheckRPCAllStatuses_V1", kCredentialsSent, kNoLongTimeout, kReads},
    {kProcStopExternalTasks, "StopRPCExternalTasks_V1", kCredentialsSent, 3600, kWrites},
    {kProcProgramsUnmap, "RequestRPCPrograms2Unmap_V1", kCredentialsSent, 3600, kWrites},
    {kProcStopSubSystem, "StopRPCSubSystem_V1", kCredentialsSent, 3600, kWrites},
    {kProcGetTaskList, "GetRPCTaskList_V1", kCredentialsSent, kNoLongTimeout, kReads},
    {kProcGetSubSysList, "GetRPCSubSysList_V1", kCredentialsSent, kNoLongTimeout, kReads},
    {kProcStartTaskByName, "StartRPCTaskByName_V1", kCredentialsSent, 3600, kWrites},
    {kProcStopTaskByName, "StopRPCTaskByName_V1", kCredentialsSent, 3600, kWrites},
    {kProcGetDBPermis, "GetRPCDBPermis_V1", kCredentialsSent, kNoLongTimeout, kReads},
    {kProcGetDBVersion, "GetRPCDBVersion_V1", kCredentialsSent, kNoLongTimeout, kReads},
    {kProcGetAuditTrail, "GetRPCAuditTrailConfiguration_V1", kCredentialsSent, kNoLongTimeout,
     kReads},
    {kProcSetAuditTrail, "SetRPCAuditTrailConfiguration_V1", kCredentialsSent, 600, kWrites},
    {kProcStartTask, "StartRPCTask_V1", kCredentialsSent, 3600, kWrites},
    {kProcAddTask, "AddRPCTaskToList_V1", kCredentialsSent, kNoLongTimeout, kWrites},
    {kProcRemoveTask, "RemoveRPCTask_V1", kCredentialsSent, kNoLongTimeout, kWrites},
    {kProcUpdateTask, "UpdateRPCTask_V1", kCredentialsSent, kNoLongTimeout, kWrites},
    {kProcCheckTalvaneStatus, "CheckRPCTalvaneStatus_V1", kCredentialsSent, kNoLongTimeout, kReads},
    {kProcGetTalvaneState, "GetRPCTalvaneState_V1", kCredentialsSent, kNoLongTimeout, kReads},
    {kProcSetTalvaneState, "SetRPCTalvaneState_V1", kCredentialsSent, kNoLongTimeout, kWrites},
    {kProcGetRightsList, "GetRPCRightsList_V1", kCredentialsNone, kNoLongTimeout, kReads},
    {kProcGetDatabaseACL, "GetRPCDatabaseACL_V1", kCredentialsSent, 300, kReads},
    {kProcSetDatabaseACL, "SetRPCDatabaseACL_V1", kCredentialsSent, 300, kWrites},
    {kProcGetRolesList, "GetRPCRolesList_V1", kCredentialsNone, 300, kReads},
    {kProcRefreshRolesList, "RefreshRPCRolesList_V1", kCredentialsNone, 300, kWrites},
    {kProcServerVersion, "GetTskServerRPCServerVersion_V1", kCredentialsNone, kNoLongTimeout,
     kReads},
    {kProcGetRightsListEx, "GetRPCRightsListEx_V1", kCredentialsNone, kNoLongTimeout, kReads},
    {kProcGetDatabaseACLEx, "GetRPCDatabaseACLEx_V1", kCredentialsSent, 300, kReads},
    {kProcSetDatabaseACLEx, "SetRPCDatabaseACLEx_V1", kCredentialsSent, 300, kWrites},
    {kProcGetRolesListEx, "GetRPCRolesListEx_V1", kCredentialsNone, 300, kReads},
    {kProcGetBPCParameters, "GetRPCBPCParameters_V1", kCredentialsSent, kNoLongTimeout, kReads},
    {kProcSetBPCParameters, "SetRPCBPCParameters_V1", kCredentialsSent, kNoLongTimeout, kWrites},
    {kProcGetDBClockStatus, "GetRPCDBClockStatus_V1", kCredentialsNone, kNoLongTimeout, kReads},
    {kProcStartTalvaneFromCluster, "StartRPCTalvaneFromCluster_V1", kCredentialsSent, 3600,
     kWrites},
    {kProcStopTalvaneFromCluster, "StopRPCTalvaneFromCluster_V1", kCredentialsSent, 3600, kWrites},
    {kProcIsInFailoverCluster, "GetRPCIsInFailoverCluster_V1", kCredentialsSent, kNoLongTimeout,
     kReads},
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
