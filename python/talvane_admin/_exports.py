"""The library's entry records, the prototypes of its exports and the methods
that reach them.

Written by talvane-program-gen from admin_client/protocol/program_table.h; do not edit.
"""

import ctypes
from typing import Any, Dict, List, Tuple

__all__ = ["RightEntry", "RoleEntry", "RoleEntryEx", "PROTOTYPES", "REMOTE_EXPORTS", "EXPORTS"]


class RightEntry(ctypes.Structure):
    """The library's RightEntry: a 32-byte name and one value (36 bytes)."""

    _fields_ = [("name", ctypes.c_char * 32), ("value", ctypes.c_int32)]


class RoleEntry(ctypes.Structure):
    """The library's RoleEntry: a 32-byte name and two values (40 bytes)."""

    _fields_ = [("name", ctypes.c_char * 32), ("value1", ctypes.c_int32),
                ("value2", ctypes.c_int32)]


class RoleEntryEx(ctypes.Structure):
    """The library's RoleEntryEx: a 64-byte name and two values (72 bytes)."""

    _fields_ = [("name", ctypes.c_char * 64), ("value1", ctypes.c_int32),
                ("value2", ctypes.c_int32)]


assert ctypes.sizeof(RightEntry) == 36
assert ctypes.sizeof(RoleEntry) == 40
assert ctypes.sizeof(RoleEntryEx) == 72

_S = ctypes.c_char_p  # the server's name
_I = ctypes.c_int32
_H = ctypes.c_int16
_U = ctypes.c_uint32
_P = ctypes.POINTER(ctypes.c_int32)
_B = ctypes.c_char_p  # a caller buffer or a text to send

# Every export: (name, argument types). Each returns int32 except the message one.
PROTOTYPES: List[Tuple[str, List[Any]]] = [
    ("InitializeTalvaneAdmin", []),
    ("UninitializeTalvaneAdmin", []),
    ("GetTalvaneAdminErrorMessage", [_I, _B, ctypes.POINTER(ctypes.c_uint32)]),
    ("GetRemoteTskServerRPCServerVersion", [_S, _I, _P]),
    ("GetRemoteTskServerRPCServerVersionEx", [_S, _I, _P]),
    ("GetRemoteTalvaneSystemAccountFromRegistry", [_S, _I, _B, _P, _B, _P]),
    ("PutRemoteTalvaneSystemAccountToRegistry", [_S, _I, _B, _I, _B, _I]),
    ("GetRemoteTaskServerAccount", [_S, _I, _B, _P, _B, _P]),
    ("StartRemoteTalvane", [_S, _I, _I]),
    ("StopRemoteTalvane", [_S, _I, _I]),
    ("StartRemoteTalvaneFromCluster", [_S, _I, _I]),
    ("StopRemoteTalvaneFromCluster", [_S, _I, _I]),
    ("GetRemoteIsInFailoverCluster", [_S, _I, _P]),
    ("CheckRemoteAllStatuses", [_S, _I, _P]),
    ("CheckRemoteTalvaneStatus", [_S, _I, _P]),
    ("GetRemoteTalvaneState", [_S, _I, _P]),
    ("SetRemoteTalvaneState", [_S, _I, _I]),
    ("UnmaskTalvaneStatuses", [_I, _P, _P, _P]),
    ("GetGiveRemoteTaskServExclUse", [_S, _I, _H, _P]),
    ("StopRemoteExternalTasks", [_S, _I, _I]),
    ("RequestRemotePrograms2Unmap", [_S, _I, _I]),
    ("StopRemoteSubSystem", [_S, _I, _I, _H, _B, _U]),
    ("StartRemoteTaskByName", [_S, _I, _I, _H, _B, _U]),
    ("StopRemoteTaskByName", [_S, _I, _I, _H, _B, _U]),
    ("GetRemoteTaskList", [_S, _I, _I, _H, _B, _P]),
    ("GetRemoteSubSysList", [_S, _I, _I, _B, _P]),
    ("StartRemoteTask", [_S, _I, _I, _H, _B, _U, _B, _U, _B, _U, _B, _U, _B, _U, _B, _U, _B, _U]),
    ("AddRemoteTaskToList", [_S, _I, _I, _H, _I, _B, _U, _B, _U, _B, _U, _B, _U, _B, _U, _B, _U,
        _B, _U]),
    ("RemoveRemoteTask", [_S, _I, _I, _B, _U]),
    ("UpdateRemoteTask", [_S, _I, _I, _H, _B, _U, _B, _U, _B, _U, _B, _U, _B, _U, _B, _U, _B, _U]),
    ("GetRemoteDBPermis", [_S, _I, _I, _P, _P]),
    ("GetRemoteDBVersion", [_S, _I, _P, _P, _P, _B, _P]),
    ("GetRemoteAuditTrailConfiguration", [_S, _I, _P, _P, _B, _P, _B, _P]),
    ("SetRemoteAuditTrailConfiguration", [_S, _I, _I, _I, _P, _B]),
    ("GetRemoteDBClockStatus", [_S, _I, _P]),
    ("GetRemoteBPCParameters", [_S, _I, _B, _P, _B, _P]),
    ("SetRemoteBPCParameters", [_S, _I, _B, _I, _B, _I]),
    ("GetRemoteRightsList", [_S, _I, _P, ctypes.POINTER(RightEntry), _P]),
    ("GetRemoteRolesList", [_S, _I, _P, ctypes.POINTER(RoleEntry), _P]),
    ("RefreshRemoteRolesList", [_S]),
    ("GetRemoteRightsListEx", [_S, _I, _P, ctypes.POINTER(RightEntry), _P]),
    ("GetRemoteRolesListEx", [_S, _I, _P, ctypes.POINTER(RoleEntryEx), _P]),
    ("GetRemoteDatabaseACL", [_S, _I, _P, ctypes.POINTER(RoleEntry), _P]),
    ("SetRemoteDatabaseACL", [_S, _I, _I, ctypes.POINTER(RoleEntry)]),
    ("GetRemoteDatabaseACLEx", [_S, _I, _P, ctypes.POINTER(RoleEntryEx), _P]),
    ("SetRemoteDatabaseACLEx", [_S, _I, _I, ctypes.POINTER(RoleEntryEx)]),
]

#: The remote exports: the engine runs each on a context, as talvane_engine_<name>.
REMOTE_EXPORTS: Tuple[str, ...] = ("GetRemoteTskServerRPCServerVersion",
                  "GetRemoteTskServerRPCServerVersionEx",
                  "GetRemoteTalvaneSystemAccountFromRegistry",
                  "PutRemoteTalvaneSystemAccountToRegistry", "GetRemoteTaskServerAccount",
                  "StartRemoteTalvane", "StopRemoteTalvane", "StartRemoteTalvaneFromCluster",
                  "StopRemoteTalvaneFromCluster", "GetRemoteIsInFailoverCluster",
                  "CheckRemoteAllStatuses", "CheckRemoteTalvaneStatus", "GetRemoteTalvaneState",
                  "SetRemoteTalvaneState", "GetGiveRemoteTaskServExclUse",
                  "StopRemoteExternalTasks", "RequestRemotePrograms2Unmap", "StopRemoteSubSystem",
                  "StartRemoteTaskByName", "StopRemoteTaskByName", "GetRemoteTaskList",
                  "GetRemoteSubSysList", "StartRemoteTask", "AddRemoteTaskToList",
                  "RemoveRemoteTask", "UpdateRemoteTask", "GetRemoteDBPermis",
                  "GetRemoteDBVersion", "GetRemoteAuditTrailConfiguration",
                  "SetRemoteAuditTrailConfiguration", "GetRemoteDBClockStatus",
                  "GetRemoteBPCParameters", "SetRemoteBPCParameters", "GetRemoteRightsList",
                  "GetRemoteRolesList", "RefreshRemoteRolesList", "GetRemoteRightsListEx",
                  "GetRemoteRolesListEx", "GetRemoteDatabaseACL", "SetRemoteDatabaseACL",
                  "GetRemoteDatabaseACLEx", "SetRemoteDatabaseACLEx")

#: Which Client method (or module function) reaches each export of the library.
EXPORTS: Dict[str, str] = {
    "InitializeTalvaneAdmin": "Client",
    "UninitializeTalvaneAdmin": "Client",
    "GetTalvaneAdminErrorMessage": "message",
    "UnmaskTalvaneStatuses": "unmask",
    "GetRemoteTskServerRPCServerVersion": "version",
    "GetRemoteTskServerRPCServerVersionEx": "version_raw",
    "GetRemoteTalvaneSystemAccountFromRegistry": "system_account",
    "PutRemoteTalvaneSystemAccountToRegistry": "set_system_account",
    "GetRemoteTaskServerAccount": "service_account",
    "StartRemoteTalvane": "start_database",
    "StopRemoteTalvane": "stop_database",
    "StartRemoteTalvaneFromCluster": "start_database_from_cluster",
    "StopRemoteTalvaneFromCluster": "stop_database_from_cluster",
    "GetRemoteIsInFailoverCluster": "in_failover_cluster",
    "CheckRemoteAllStatuses": "all_statuses",
    "CheckRemoteTalvaneStatus": "database_status",
    "GetRemoteTalvaneState": "state",
    "SetRemoteTalvaneState": "set_state",
    "GetGiveRemoteTaskServExclUse": "exclusive_use",
    "StopRemoteExternalTasks": "stop_external_tasks",
    "RequestRemotePrograms2Unmap": "unmap_programs",
    "StopRemoteSubSystem": "stop_subsystem",
    "StartRemoteTaskByName": "start_task",
    "StopRemoteTaskByName": "stop_task",
    "GetRemoteTaskList": "task_list",
    "GetRemoteSubSysList": "subsystem_list",
    "StartRemoteTask": "run_task",
    "AddRemoteTaskToList": "add_task",
    "RemoveRemoteTask": "remove_task",
    "UpdateRemoteTask": "update_task",
    "GetRemoteDBPermis": "database_permissions",
    "GetRemoteDBVersion": "database_version",
    "GetRemoteAuditTrailConfiguration": "audit_trail",
    "SetRemoteAuditTrailConfiguration": "set_audit_trail",
    "GetRemoteDBClockStatus": "clock_status",
    "GetRemoteBPCParameters": "bpc_parameters",
    "SetRemoteBPCParameters": "set_bpc_parameters",
    "GetRemoteRightsList": "rights",
    "GetRemoteRolesList": "roles",
    "RefreshRemoteRolesList": "refresh_roles",
    "GetRemoteRightsListEx": "rights_ex",
    "GetRemoteRolesListEx": "roles_ex",
    "GetRemoteDatabaseACL": "acl",
    "SetRemoteDatabaseACL": "set_acl",
    "GetRemoteDatabaseACLEx": "acl_ex",
    "SetRemoteDatabaseACLEx": "set_acl_ex",
}
