// Which method of the C++ layer reaches each export of the C library.
// Written by talvane-program-gen from admin_client/protocol/program_table.h; do not edit.
#ifndef TALVANE_ADMIN_EXPORTS_HPP
#define TALVANE_ADMIN_EXPORTS_HPP

namespace talvane::admin {

struct ExportMethod {
  const char* c_export;
  const char* method;
};

// clang-format off
inline constexpr ExportMethod export_methods[] = {
    {"GetRemoteTskServerRPCServerVersion", "version"},
    {"GetRemoteTskServerRPCServerVersionEx", "version_raw"},
    {"GetRemoteTalvaneSystemAccountFromRegistry", "system_account"},
    {"PutRemoteTalvaneSystemAccountToRegistry", "set_system_account"},
    {"GetRemoteTaskServerAccount", "service_account"},
    {"StartRemoteTalvane", "start_database"},
    {"StopRemoteTalvane", "stop_database"},
    {"StartRemoteTalvaneFromCluster", "start_database_from_cluster"},
    {"StopRemoteTalvaneFromCluster", "stop_database_from_cluster"},
    {"GetRemoteIsInFailoverCluster", "in_failover_cluster"},
    {"CheckRemoteAllStatuses", "all_statuses"},
    {"CheckRemoteTalvaneStatus", "database_status"},
    {"GetRemoteTalvaneState", "state"},
    {"SetRemoteTalvaneState", "set_state"},
    {"GetGiveRemoteTaskServExclUse", "take_exclusive_use"},
    {"GetGiveRemoteTaskServExclUse", "give_back_exclusive_use"},
    {"StopRemoteExternalTasks", "stop_external_tasks"},
    {"RequestRemotePrograms2Unmap", "unmap_programs"},
    {"StopRemoteSubSystem", "stop_subsystem"},
    {"StartRemoteTaskByName", "start_task"},
    {"StopRemoteTaskByName", "stop_task"},
    {"GetRemoteTaskList", "task_list"},
    {"GetRemoteSubSysList", "subsystem_list"},
    {"StartRemoteTask", "run_task"},
    {"AddRemoteTaskToList", "add_task"},
    {"RemoveRemoteTask", "remove_task"},
    {"UpdateRemoteTask", "update_task"},
    {"GetRemoteDBPermis", "database_permissions"},
    {"GetRemoteDBVersion", "database_version"},
    {"GetRemoteAuditTrailConfiguration", "audit_trail"},
    {"SetRemoteAuditTrailConfiguration", "set_audit_trail"},
    {"GetRemoteDBClockStatus", "clock_status"},
    {"GetRemoteBPCParameters", "bpc_parameters"},
    {"SetRemoteBPCParameters", "set_bpc_parameters"},
    {"GetRemoteRightsList", "rights"},
    {"GetRemoteRolesList", "roles"},
    {"RefreshRemoteRolesList", "refresh_roles"},
    {"GetRemoteRightsListEx", "rights_ex"},
    {"GetRemoteRolesListEx", "roles_ex"},
    {"GetRemoteDatabaseACL", "acl"},
    {"SetRemoteDatabaseACL", "set_acl"},
    {"GetRemoteDatabaseACLEx", "acl_ex"},
    {"SetRemoteDatabaseACLEx", "set_acl_ex"},
    // Local exports: free functions, and the life cycle that Client holds.
    {"GetTalvaneAdminErrorMessage", "message"},
    {"UnmaskTalvaneStatuses", "unmask"},
    {"InitializeTalvaneAdmin", "Client"},
    {"UninitializeTalvaneAdmin", "~Client"},
};
// clang-format on

}  // namespace talvane::admin

#endif /* TALVANE_ADMIN_EXPORTS_HPP */
