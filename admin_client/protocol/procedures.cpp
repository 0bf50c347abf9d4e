// The procedure table. The null-handle texts are spelled out so that no
// call builds a string.
#include "protocol/procedures.h"

namespace talvane {
namespace {

constexpr ProcedureInfo kTable[] = {
    {1, "GetTalvaneSystemAccountFromRegistry_V1", "GetTalvaneSystemAccountFromRegistry:Client Handle=(nil)!", true},
    {2, "PutTalvaneSystemAccountToRegistry_V1", "PutTalvaneSystemAccountToRegistry:Client Handle=(nil)!", true},
    {3, "GetTaskServerAccount_V1", "GetTaskServerAccount:Client Handle=(nil)!", true},
    {4, "StartRPCTalvane_V1", "StartRPCTalvane:Client Handle=(nil)!", true},
    {5, "StopRPCTalvane_V1", "StopRPCTalvane:Client Handle=(nil)!", true},
    {6, "GetGiveRPCTaskServExclUse_V1", "GetGiveRPCTaskServExclUse:Client Handle=(nil)!", true},
    {7, "CheckRPCAllStatuses_V1", "CheckRPCAllStatuses:Client Handle=(nil)!", true},
    {8, "StopRPCExternalTasks_V1", "StopRPCExternalTasks:Client Handle=(nil)!", true},
    {9, "RequestRPCPrograms2Unmap_V1", "RequestRPCPrograms2Unmap:Client Handle=(nil)!", true},
    {10, "StopRPCSubSystem_V1", "StopRPCSubSystem:Client Handle=(nil)!", true},
    {11, "GetRPCTaskList_V1", "GetRPCTaskList:Client Handle=(nil)!", true},
    {12, "GetRPCSubSysList_V1", "GetRPCSubSysList:Client Handle=(nil)!", true},
    {13, "StartRPCTaskByName_V1", "StartRPCTaskByName:Client Handle=(nil)!", true},
    {14, "StopRPCTaskByName_V1", "StopRPCTaskByName:Client Handle=(nil)!", true},
    {17, "GetRPCDBPermis_V1", "GetRPCDBPermis:Client Handle=(nil)!", true},
    {18, "GetRPCDBVersion_V1", "GetRPCDBVersion:Client Handle=(nil)!", true},
    {19, "GetRPCAuditTrailConfiguration_V1", "GetRPCAuditTrailConfiguration:Client Handle=(nil)!", true},
    {20, "SetRPCAuditTrailConfiguration_V1", "SetRPCAuditTrailConfiguration:Client Handle=(nil)!", true},
    {21, "StartRPCTask_V1", "StartRPCTask:Client Handle=(nil)!", true},
    {22, "AddRPCTaskToList_V1", "AddRPCTaskToList:Client Handle=(nil)!", true},
    {23, "RemoveRPCTask_V1", "RemoveRPCTask:Client Handle=(nil)!", true},
    {24, "UpdateRPCTask_V1", "UpdateRPCTask:Client Handle=(nil)!", true},
    {25, "CheckRPCTalvaneStatus_V1", "CheckRPCTalvaneStatus:Client Handle=(nil)!", true},
    {26, "GetRPCTalvaneState_V1", "GetRPCTalvaneState:Client Handle=(nil)!", true},
    {27, "SetRPCTalvaneState_V1", "SetRPCTalvaneState:Client Handle=(nil)!", true},
    {28, "GetRPCRightsList_V1", "GetRPCRightsList:Client Handle=(nil)!", false},
    {29, "GetRPCDatabaseACL_V1", "GetRPCDatabaseACL:Client Handle=(nil)!", true},
    {30, "SetRPCDatabaseACL_V1", "SetRPCDatabaseACL:Client Handle=(nil)!", true},
    {31, "GetRPCRolesList_V1", "GetRPCRolesList:Client Handle=(nil)!", false},
    {32, "RefreshRPCRolesList_V1", "RefreshRPCRolesList:Client Handle=(nil)!", false},
    {33, "GetTskServerRPCServerVersion_V1", "GetTskServerRPCServerVersion:Client Handle=(nil)!", false},
    {34, "GetRPCRightsListEx_V1", "GetRPCRightsListEx:Client Handle=(nil)!", false},
    {35, "GetRPCDatabaseACLEx_V1", "GetRPCDatabaseACLEx:Client Handle=(nil)!", true},
    {36, "SetRPCDatabaseACLEx_V1", "SetRPCDatabaseACLEx:Client Handle=(nil)!", true},
    {37, "GetRPCRolesListEx_V1", "GetRPCRolesListEx:Client Handle=(nil)!", false},
    {38, "GetRPCBPCParameters_V1", "GetRPCBPCParameters:Client Handle=(nil)!", true},
    {39, "SetRPCBPCParameters_V1", "SetRPCBPCParameters:Client Handle=(nil)!", true},
    {40, "GetRPCDBClockStatus_V1", "GetRPCDBClockStatus:Client Handle=(nil)!", false},
    {43, "StartRPCTalvaneFromCluster_V1", "StartRPCTalvaneFromCluster:Client Handle=(nil)!", true},
    {44, "StopRPCTalvaneFromCluster_V1", "StopRPCTalvaneFromCluster:Client Handle=(nil)!", true},
    {45, "GetRPCIsInFailoverCluster_V1", "GetRPCIsInFailoverCluster:Client Handle=(nil)!", true},
};

constexpr uint32_t kCount = sizeof(kTable) / sizeof(kTable[0]);

// Direct index by number (the numbers run from 1 to 45 with gaps).
struct Index {
  const ProcedureInfo* byNumber[46] = {};
  constexpr Index() {
    for (uint32_t i = 0; i < kCount; ++i) byNumber[kTable[i].number] = &kTable[i];
  }
};
constexpr Index kIndex;

}  // namespace

const ProcedureInfo* procedure_info(uint32_t number) {
  return number < 46 ? kIndex.byNumber[number] : nullptr;
}

const ProcedureInfo* procedure_table(uint32_t* count) {
  *count = kCount;
  return kTable;
}

}  // namespace talvane
