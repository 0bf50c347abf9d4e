// The admin program, described once: its procedures, the items of their
// records in wire order, and the library's exports with their arguments.
// Data alone, with nothing to include but <cstdint>: the library takes its
// procedure table from here, and talvane-program-gen (tools/program-gen)
// writes every other copy from it: the procedure numbers, the .def file,
// the engine's call list, the C++ layer's export table, the Python
// prototypes and the dissector's record table.
//
// A procedure is one row of kProcedures; its records are rows of kRecords,
// named there. The record routines (*_records.cpp) are written by hand in
// the same order, and a test encodes a sample of each and compares it with
// what these rows say.
#pragma once

#include <cstdint>

namespace talvane::program {

// What an item of a record is on the wire.
enum class Item : uint8_t {
  kEnd,                // no further item
  kInt32,              // a 32-bit integer
  kLength,             // the 32-bit unsigned count of a later argument text
  kInt16,              // a 16-bit integer in its own 4-byte unit, sign-extended
  kReserved,           // reservedWord, whose low byte must be 0
  kOptionalInt,        // a presence flag, then the 32-bit integer when present
  kText,               // an argument text: counted bytes, bounded by the length `bound`
  kReplyText,          // a result text: counted bytes, bounded by the optional `bound`
  kEntries,            // a counted array of `entry` entries, exactly `bound` of them
  kCredentialLengths,  // callerDomainLength, callerUserLength
  kCredentialBody,     // reservedWord, then callerDomain and callerUser (Base64 texts)
  kDefinitionLengths,  // the lengths of the seven texts of a task definition
  kDefinitionTexts,    // the seven texts themselves
};

// What a result text's length item above the caller's room means: only
// the bytes beyond the room fail (kBytesDecide), or the item itself does
// (kRefused). The same rule as record_items.h's LengthOverRoom.
enum class Rule : uint8_t { kBytesDecide, kRefused };

struct Field {
  Item item = Item::kEnd;
  const char* name = nullptr;
  const char* bound = nullptr;  // kText, kReplyText, kEntries: the item that bounds it
  const char* room = nullptr;   // kReplyText, kEntries: the call's item giving the room
  Rule rule = Rule::kBytesDecide;
  bool packed = false;          // kReplyText: NUL-ended entries one after another
  const char* entry = nullptr;  // kEntries: the entry kind
};

constexpr Field int32(const char* name) { return {Item::kInt32, name}; }
constexpr Field length(const char* name) { return {Item::kLength, name}; }
constexpr Field int16(const char* name) { return {Item::kInt16, name}; }
constexpr Field reserved() { return {Item::kReserved, "reservedWord"}; }
constexpr Field optional_int(const char* name) { return {Item::kOptionalInt, name}; }
constexpr Field text(const char* name, const char* bound) { return {Item::kText, name, bound}; }
constexpr Field reply_text(const char* name, const char* bound, const char* room, Rule rule,
                           bool packed = false) {
  return {Item::kReplyText, name, bound, room, rule, packed};
}
constexpr Field entries(const char* entry, const char* bound, const char* room = nullptr) {
  return {Item::kEntries, "entries", bound, room, Rule::kRefused, false, entry};
}
constexpr Field credential_lengths() { return {Item::kCredentialLengths}; }
constexpr Field credential_body() { return {Item::kCredentialBody}; }
constexpr Field definition_lengths() { return {Item::kDefinitionLengths}; }
constexpr Field definition_texts() { return {Item::kDefinitionTexts}; }

// The texts of a task definition, in wire order; each text's length is
// NAME "Length".
inline constexpr const char* kDefinitionTextNames[] = {"taskName",   "commandLine", "extraText1",
                                                       "extraText2", "extraText3",  "extraText4",
                                                       "extraText5"};

// A list entry: its name as a fixed vector of `nameUnits` characters (one
// 4-byte unit each), then its 32-bit values.
struct EntryKind {
  const char* name;   // as records name it
  const char* cType;  // the header's record
  uint32_t nameUnits;
  const char* values[2];
};

inline constexpr EntryKind kEntryKinds[] = {
    {"right", "RightEntry", 32, {"value", nullptr}},
    {"role", "RoleEntry", 32, {"value1", "value2"}},
    {"roleEx", "RoleEntryEx", 64, {"value1", "value2"}},
};

constexpr uint32_t kMostFields = 10;

// A record: its name, the routine that lays it out (one routine may serve
// records whose items differ in name alone), and its items.
struct Record {
  const char* name;
  const char* routine;
  Field fields[kMostFields];
};

constexpr Rule kBytesDecide = Rule::kBytesDecide;
constexpr Rule kRefused = Rule::kRefused;

// clang-format off
inline constexpr Record kRecords[] = {
    {"void", "xdr_void", {}},
    {"CallerCredentials", "xdr_CallerCredentials", {credential_lengths(), credential_body()}},
    {"ValueRequest", "xdr_ValueRequest",
     {credential_lengths(), credential_body(), int32("value")}},
    {"ReservedWordRequest", "xdr_ReservedWordRequest", {reserved()}},
    {"VersionReply", "xdr_VersionReply", {optional_int("serverVersion")}},
    {"StatusReply", "xdr_StatusReply", {int32("status")}},
    {"ValueReply", "xdr_ValueReply", {int32("status"), optional_int("value")}},
    // Accounts and exclusive use.
    {"AccountQuery", "xdr_AccountQuery",
     {credential_lengths(), credential_body(), optional_int("domainNameSize"),
      optional_int("userNameSize")}},
    {"AccountReply", "xdr_AccountReply",
     {optional_int("domainNameLength"), optional_int("userNameLength"), int32("status"),
      reply_text("domainName", "domainNameLength", "domainNameSize", kBytesDecide),
      reply_text("userName", "userNameLength", "userNameSize", kBytesDecide)}},
    {"AccountUpdate", "xdr_AccountUpdate",
     {credential_lengths(), length("domainNameLength"), length("userNameLength"),
      credential_body(), text("domainName", "domainNameLength"),
      text("userName", "userNameLength")}},
    {"ExclusiveUseRequest", "xdr_ExclusiveUseRequest",
     {credential_lengths(), credential_body(), int16("getExclusive"), optional_int("lockId")}},
    {"ExclusiveUseReply", "xdr_ExclusiveUseReply", {int32("status"), optional_int("lockId")}},
    // Task control, lists and definitions.
    {"NamedActionRequest", "xdr_NamedActionRequest",
     {credential_lengths(), length("nameLength"), credential_body(), int32("option"),
      int16("shortOption"), text("name", "nameLength")}},
    {"TaskListRequest", "xdr_TaskListRequest",
     {credential_lengths(), credential_body(), int32("option"), int16("shortOption"),
      optional_int("bufferSize")}},
    {"SubsystemListRequest", "xdr_SubsystemListRequest",
     {credential_lengths(), credential_body(), int32("option"), optional_int("bufferSize")}},
    {"ListReply", "xdr_ListReply",
     {optional_int("dataSize"), int32("status"),
      reply_text("data", "dataSize", "bufferSize", kBytesDecide, true)}},
    {"TaskDefinitionRequest", "xdr_TaskDefinitionRequest",
     {credential_lengths(), definition_lengths(), credential_body(), int32("option"),
      int16("shortOption"), definition_texts()}},
    {"TaskInsertRequest", "xdr_TaskInsertRequest",
     {credential_lengths(), definition_lengths(), credential_body(), int32("option"),
      int16("shortOption"), int32("insertPosition"), definition_texts()}},
    {"TaskRemoveRequest", "xdr_TaskRemoveRequest",
     {credential_lengths(), length("taskNameLength"), credential_body(), int32("option"),
      text("taskName", "taskNameLength")}},
    // Database facts, audit trail, clock and BPC parameters.
    {"DbPermisRequest", "xdr_ValueRequest",
     {credential_lengths(), credential_body(), int32("permisQuery")}},
    {"DbPermisReply", "xdr_DbPermisReply",
     {int32("status"), optional_int("permisValue1"), optional_int("permisValue2")}},
    {"DbVersionRequest", "xdr_DbVersionRequest",
     {credential_lengths(), credential_body(), optional_int("versionTextSize")}},
    {"DbVersionReply", "xdr_DbVersionReply",
     {optional_int("versionTextSize"), int32("status"), optional_int("version1"),
      optional_int("version2"), optional_int("version3"),
      reply_text("versionText", "versionTextSize", "versionTextSize", kRefused)}},
    {"AuditTrailQuery", "xdr_AuditTrailQuery",
     {credential_lengths(), credential_body(), optional_int("auditText1Size"),
      optional_int("auditText2Size")}},
    {"AuditTrailReply", "xdr_AuditTrailReply",
     {optional_int("auditText1Size"), optional_int("auditText2Size"), int32("status"),
      optional_int("auditValue1"), optional_int("auditValue2"),
      reply_text("auditText1", "auditText1Size", "auditText1Size", kRefused),
      reply_text("auditText2", "auditText2Size", "auditText2Size", kRefused)}},
    {"AuditTrailUpdate", "xdr_AuditTrailUpdate",
     {credential_lengths(), credential_body(), int32("auditValue1"), int32("auditValue2"),
      optional_int("replyTextSize")}},
    {"AuditTrailUpdateReply", "xdr_AuditTrailUpdateReply",
     {int32("status"), optional_int("replyTextSize"),
      reply_text("replyText", "replyTextSize", "replyTextSize", kRefused)}},
    {"BpcQuery", "xdr_BpcQuery",
     {credential_lengths(), credential_body(), optional_int("workspaceSize"),
      optional_int("activeDateSize")}},
    {"BpcReply", "xdr_BpcReply",
     {optional_int("workspaceSize"), optional_int("activeDateSize"), int32("status"),
      reply_text("workspace", "workspaceSize", "workspaceSize", kRefused),
      optional_int("workspaceSizeNeeded"),
      reply_text("activeDate", "activeDateSize", "activeDateSize", kRefused)}},
    {"BpcUpdate", "xdr_BpcUpdate",
     {credential_lengths(), length("workspaceLength"), length("activeDateLength"),
      credential_body(), text("workspace", "workspaceLength"),
      text("activeDate", "activeDateLength")}},
    {"ClockStatusReply", "xdr_ValueReply", {int32("status"), optional_int("clockStatus")}},
    // Rights, roles and the access control list.
    {"ListRequest", "xdr_ListRequest", {reserved(), optional_int("entryCount")}},
    {"AclQuery", "xdr_AclQuery",
     {credential_lengths(), credential_body(), optional_int("entryCount")}},
    {"RightListReply", "xdr_EntryListReply",
     {int32("status"), optional_int("entryCount"), entries("right", "entryCount", "entryCount"),
      optional_int("totalCount")}},
    {"RoleListReply", "xdr_EntryListReply",
     {int32("status"), optional_int("entryCount"), entries("role", "entryCount", "entryCount"),
      optional_int("totalCount")}},
    {"RoleExListReply", "xdr_EntryListReply",
     {int32("status"), optional_int("entryCount"), entries("roleEx", "entryCount", "entryCount"),
      optional_int("totalCount")}},
    {"AclUpdate", "xdr_AclUpdate",
     {credential_lengths(), credential_body(), int32("entryCount"),
      entries("role", "entryCount")}},
    {"AclUpdateEx", "xdr_AclUpdate",
     {credential_lengths(), credential_body(), int32("entryCount"),
      entries("roleEx", "entryCount")}},
};
// clang-format on

// The columns of kProcedures, by name.
constexpr bool kCredentialsSent = true;
constexpr bool kCredentialsNone = false;
constexpr int32_t kNoLongTimeout = 0;
constexpr bool kWrites = true;
constexpr bool kReads = false;

// A procedure: its number, the name of its constant (kProc SYMBOL), its
// diagnostic name (never on the wire), whether its argument record opens
// with the caller's credentials, its long timeout (kNoLongTimeout: the
// standing 60 s), whether it changes something on the server, and its call
// and reply records.
struct Procedure {
  uint32_t number;
  const char* symbol;
  const char* name;
  bool credentials;
  int32_t timeoutSeconds;
  bool writes;
  const char* call;
  const char* reply;
};

// In number order.
inline constexpr Procedure kProcedures[] = {
    {1, "GetSystemAccount", "GetTalvaneSystemAccountFromRegistry_V1", kCredentialsSent,
     kNoLongTimeout, kReads, "AccountQuery", "AccountReply"},
    {2, "PutSystemAccount", "PutTalvaneSystemAccountToRegistry_V1", kCredentialsSent,
     kNoLongTimeout, kWrites, "AccountUpdate", "StatusReply"},
    {3, "GetTaskServerAccount", "GetTaskServerAccount_V1", kCredentialsSent, kNoLongTimeout, kReads,
     "AccountQuery", "AccountReply"},
    {4, "StartTalvane", "StartRPCTalvane_V1", kCredentialsSent, 3600, kWrites, "ValueRequest",
     "StatusReply"},
    {5, "StopTalvane", "StopRPCTalvane_V1", kCredentialsSent, 3600, kWrites, "ValueRequest",
     "StatusReply"},
    {6, "ExclusiveUse", "GetGiveRPCTaskServExclUse_V1", kCredentialsSent, kNoLongTimeout, kWrites,
     "ExclusiveUseRequest", "ExclusiveUseReply"},
    {7, "CheckAllStatuses", "CheckRPCAllStatuses_V1", kCredentialsSent, kNoLongTimeout, kReads,
     "CallerCredentials", "ValueReply"},
    {8, "StopExternalTasks", "StopRPCExternalTasks_V1", kCredentialsSent, 3600, kWrites,
     "ValueRequest", "StatusReply"},
    {9, "ProgramsUnmap", "RequestRPCPrograms2Unmap_V1", kCredentialsSent, 3600, kWrites,
     "ValueRequest", "StatusReply"},
    {10, "StopSubSystem", "StopRPCSubSystem_V1", kCredentialsSent, 3600, kWrites,
     "NamedActionRequest", "StatusReply"},
    {11, "GetTaskList", "GetRPCTaskList_V1", kCredentialsSent, kNoLongTimeout, kReads,
     "TaskListRequest", "ListReply"},
    {12, "GetSubSysList", "GetRPCSubSysList_V1", kCredentialsSent, kNoLongTimeout, kReads,
     "SubsystemListRequest", "ListReply"},
    {13, "StartTaskByName", "StartRPCTaskByName_V1", kCredentialsSent, 3600, kWrites,
     "NamedActionRequest", "StatusReply"},
    {14, "StopTaskByName", "StopRPCTaskByName_V1", kCredentialsSent, 3600, kWrites,
     "NamedActionRequest", "StatusReply"},
    {17, "GetDBPermis", "GetRPCDBPermis_V1", kCredentialsSent, kNoLongTimeout, kReads,
     "DbPermisRequest", "DbPermisReply"},
    {18, "GetDBVersion", "GetRPCDBVersion_V1", kCredentialsSent, kNoLongTimeout, kReads,
     "DbVersionRequest", "DbVersionReply"},
    {19, "GetAuditTrail", "GetRPCAuditTrailConfiguration_V1", kCredentialsSent, kNoLongTimeout,
     kReads, "AuditTrailQuery", "AuditTrailReply"},
    {20, "SetAuditTrail", "SetRPCAuditTrailConfiguration_V1", kCredentialsSent, 600, kWrites,
     "AuditTrailUpdate", "AuditTrailUpdateReply"},
    {21, "StartTask", "StartRPCTask_V1", kCredentialsSent, 3600, kWrites, "TaskDefinitionRequest",
     "StatusReply"},
    {22, "AddTask", "AddRPCTaskToList_V1", kCredentialsSent, kNoLongTimeout, kWrites,
     "TaskInsertRequest", "StatusReply"},
    {23, "RemoveTask", "RemoveRPCTask_V1", kCredentialsSent, kNoLongTimeout, kWrites,
     "TaskRemoveRequest", "StatusReply"},
    {24, "UpdateTask", "UpdateRPCTask_V1", kCredentialsSent, kNoLongTimeout, kWrites,
     "TaskDefinitionRequest", "StatusReply"},
    {25, "CheckTalvaneStatus", "CheckRPCTalvaneStatus_V1", kCredentialsSent, kNoLongTimeout, kReads,
     "CallerCredentials", "ValueReply"},
    {26, "GetTalvaneState", "GetRPCTalvaneState_V1", kCredentialsSent, kNoLongTimeout, kReads,
     "CallerCredentials", "ValueReply"},
    {27, "SetTalvaneState", "SetRPCTalvaneState_V1", kCredentialsSent, kNoLongTimeout, kWrites,
     "ValueRequest", "StatusReply"},
    {28, "GetRightsList", "GetRPCRightsList_V1", kCredentialsNone, kNoLongTimeout, kReads,
     "ListRequest", "RightListReply"},
    {29, "GetDatabaseACL", "GetRPCDatabaseACL_V1", kCredentialsSent, 300, kReads, "AclQuery",
     "RoleListReply"},
    {30, "SetDatabaseACL", "SetRPCDatabaseACL_V1", kCredentialsSent, 300, kWrites, "AclUpdate",
     "StatusReply"},
    {31, "GetRolesList", "GetRPCRolesList_V1", kCredentialsNone, 300, kReads, "ListRequest",
     "RoleListReply"},
    {32, "RefreshRolesList", "RefreshRPCRolesList_V1", kCredentialsNone, 300, kWrites,
     "ReservedWordRequest", "StatusReply"},
    {33, "ServerVersion", "GetTskServerRPCServerVersion_V1", kCredentialsNone, kNoLongTimeout,
     kReads, "ReservedWordRequest", "VersionReply"},
    {34, "GetRightsListEx", "GetRPCRightsListEx_V1", kCredentialsNone, kNoLongTimeout, kReads,
     "ListRequest", "RightListReply"},
    {35, "GetDatabaseACLEx", "GetRPCDatabaseACLEx_V1", kCredentialsSent, 300, kReads, "AclQuery",
     "RoleExListReply"},
    {36, "SetDatabaseACLEx", "SetRPCDatabaseACLEx_V1", kCredentialsSent, 300, kWrites,
     "AclUpdateEx", "StatusReply"},
    {37, "GetRolesListEx", "GetRPCRolesListEx_V1", kCredentialsNone, 300, kReads, "ListRequest",
     "RoleExListReply"},
    {38, "GetBPCParameters", "GetRPCBPCParameters_V1", kCredentialsSent, kNoLongTimeout, kReads,
     "BpcQuery", "BpcReply"},
    {39, "SetBPCParameters", "SetRPCBPCParameters_V1", kCredentialsSent, kNoLongTimeout, kWrites,
     "BpcUpdate", "StatusReply"},
    {40, "GetDBClockStatus", "GetRPCDBClockStatus_V1", kCredentialsNone, kNoLongTimeout, kReads,
     "ReservedWordRequest", "ClockStatusReply"},
    {43, "StartTalvaneFromCluster", "StartRPCTalvaneFromCluster_V1", kCredentialsSent, 3600,
     kWrites, "ValueRequest", "StatusReply"},
    {44, "StopTalvaneFromCluster", "StopRPCTalvaneFromCluster_V1", kCredentialsSent, 3600, kWrites,
     "ValueRequest", "StatusReply"},
    {45, "IsInFailoverCluster", "GetRPCIsInFailoverCluster_V1", kCredentialsSent, kNoLongTimeout,
     kReads, "CallerCredentials", "ValueReply"},
};

// An argument of an export: its C type and name, as the header declares it.
struct Arg {
  const char* type = nullptr;
  const char* name = nullptr;
};

constexpr uint32_t kMostArgs = 20;
constexpr uint32_t kMostSent = 3;

// An export of the library: its name, whether it calls the server, its
// result type and arguments, the procedures it may send (the version query
// first where it asks one), and the methods that reach it in the C++ layer
// (a second where two do) and in Python.
struct Export {
  const char* name;
  bool remote;
  const char* result;
  Arg args[kMostArgs];
  uint32_t sends[kMostSent];  // 0: no further procedure
  const char* cppMethods[2];
  const char* pythonMethod;
};

constexpr bool kRemote = true;
constexpr bool kLocal = false;

constexpr Arg kServer{"const char*", "server"};
constexpr Arg kReservedArg{"int32_t", "reserved"};

// In the header's order.
// clang-format off
inline constexpr Export kExports[] = {
    {"InitializeTalvaneAdmin", kLocal, "int32_t", {}, {}, {"Client"}, "Client"},
    {"UninitializeTalvaneAdmin", kLocal, "int32_t", {}, {}, {"~Client"}, "Client"},
    {"GetTalvaneAdminErrorMessage", kLocal, "void",
     {{"int32_t", "code"}, {"char*", "message"}, {"uint32_t*", "messageSize"}}, {},
     {"message"}, "message"},
    {"GetRemoteTskServerRPCServerVersion", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "version"}}, {33}, {"version"}, "version"},
    {"GetRemoteTskServerRPCServerVersionEx", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "version"}}, {33}, {"version_raw"}, "version_raw"},
    {"GetRemoteTalvaneSystemAccountFromRegistry", kRemote, "int32_t",
     {kServer, kReservedArg, {"char*", "domainName"}, {"int32_t*", "domainNameSize"},
      {"char*", "userName"}, {"int32_t*", "userNameSize"}},
     {1}, {"system_account"}, "system_account"},
    {"PutRemoteTalvaneSystemAccountToRegistry", kRemote, "int32_t",
     {kServer, kReservedArg, {"const char*", "domainName"}, {"int32_t", "domainNameLength"},
      {"const char*", "userName"}, {"int32_t", "userNameLength"}},
     {2}, {"set_system_account"}, "set_system_account"},
    {"GetRemoteTaskServerAccount", kRemote, "int32_t",
     {kServer, kReservedArg, {"char*", "domainName"}, {"int32_t*", "domainNameSize"},
      {"char*", "userName"}, {"int32_t*", "userNameSize"}},
     {3}, {"service_account"}, "service_account"},
    {"StartRemoteTalvane", kRemote, "int32_t", {kServer, kReservedArg, {"int32_t", "option"}},
     {4}, {"start_database"}, "start_database"},
    {"StopRemoteTalvane", kRemote, "int32_t", {kServer, kReservedArg, {"int32_t", "option"}},
     {5}, {"stop_database"}, "stop_database"},
    {"StartRemoteTalvaneFromCluster", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}}, {43}, {"start_database_from_cluster"},
     "start_database_from_cluster"},
    {"StopRemoteTalvaneFromCluster", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}}, {44}, {"stop_database_from_cluster"},
     "stop_database_from_cluster"},
    {"GetRemoteIsInFailoverCluster", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "isInCluster"}}, {45}, {"in_failover_cluster"},
     "in_failover_cluster"},
    {"CheckRemoteAllStatuses", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "statusWord"}}, {7}, {"all_statuses"},
     "all_statuses"},
    {"CheckRemoteTalvaneStatus", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "databaseStatus"}}, {25}, {"database_status"},
     "database_status"},
    {"GetRemoteTalvaneState", kRemote, "int32_t", {kServer, kReservedArg, {"int32_t*", "state"}},
     {26}, {"state"}, "state"},
    {"SetRemoteTalvaneState", kRemote, "int32_t", {kServer, kReservedArg, {"int32_t", "state"}},
     {27}, {"set_state"}, "set_state"},
    {"UnmaskTalvaneStatuses", kLocal, "int32_t",
     {{"int32_t", "statusWord"}, {"int32_t*", "statusBits1To2"}, {"int32_t*", "statusBit0"},
      {"int32_t*", "statusBit3"}},
     {}, {"unmask"}, "unmask"},
    {"GetGiveRemoteTaskServExclUse", kRemote, "int32_t",
     {kServer, kReservedArg, {"int16_t", "getExclusive"}, {"int32_t*", "lockId"}}, {6},
     {"take_exclusive_use", "give_back_exclusive_use"}, "exclusive_use"},
    {"StopRemoteExternalTasks", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}}, {8}, {"stop_external_tasks"},
     "stop_external_tasks"},
    {"RequestRemotePrograms2Unmap", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}}, {9}, {"unmap_programs"},
     "unmap_programs"},
    {"StopRemoteSubSystem", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}, {"int16_t", "shortOption"},
      {"const char*", "subsystemName"}, {"uint32_t", "subsystemNameLength"}},
     {10}, {"stop_subsystem"}, "stop_subsystem"},
    {"StartRemoteTaskByName", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}, {"int16_t", "shortOption"},
      {"const char*", "taskName"}, {"uint32_t", "taskNameLength"}},
     {13}, {"start_task"}, "start_task"},
    {"StopRemoteTaskByName", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}, {"int16_t", "shortOption"},
      {"const char*", "taskName"}, {"uint32_t", "taskNameLength"}},
     {14}, {"stop_task"}, "stop_task"},
    {"GetRemoteTaskList", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}, {"int16_t", "shortOption"},
      {"char*", "listBuffer"}, {"int32_t*", "listSize"}},
     {11}, {"task_list"}, "task_list"},
    {"GetRemoteSubSysList", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}, {"char*", "listBuffer"},
      {"int32_t*", "listSize"}},
     {12}, {"subsystem_list"}, "subsystem_list"},
    {"StartRemoteTask", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}, {"int16_t", "shortOption"},
      {"const char*", "taskName"}, {"uint32_t", "taskNameLength"},
      {"const char*", "commandLine"}, {"uint32_t", "commandLineLength"},
      {"const char*", "extraText1"}, {"uint32_t", "extraText1Length"},
      {"const char*", "extraText2"}, {"uint32_t", "extraText2Length"},
      {"const char*", "extraText3"}, {"uint32_t", "extraText3Length"},
      {"const char*", "extraText4"}, {"uint32_t", "extraText4Length"},
      {"const char*", "extraText5"}, {"uint32_t", "extraText5Length"}},
     {21}, {"run_task"}, "run_task"},
    {"AddRemoteTaskToList", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}, {"int16_t", "shortOption"},
      {"int32_t", "insertPosition"}, {"const char*", "taskName"}, {"uint32_t", "taskNameLength"},
      {"const char*", "commandLine"}, {"uint32_t", "commandLineLength"},
      {"const char*", "extraText1"}, {"uint32_t", "extraText1Length"},
      {"const char*", "extraText2"}, {"uint32_t", "extraText2Length"},
      {"const char*", "extraText3"}, {"uint32_t", "extraText3Length"},
      {"const char*", "extraText4"}, {"uint32_t", "extraText4Length"},
      {"const char*", "extraText5"}, {"uint32_t", "extraText5Length"}},
     {22}, {"add_task"}, "add_task"},
    {"RemoveRemoteTask", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}, {"const char*", "taskName"},
      {"uint32_t", "taskNameLength"}},
     {23}, {"remove_task"}, "remove_task"},
    {"UpdateRemoteTask", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "option"}, {"int16_t", "shortOption"},
      {"const char*", "taskName"}, {"uint32_t", "taskNameLength"},
      {"const char*", "commandLine"}, {"uint32_t", "commandLineLength"},
      {"const char*", "extraText1"}, {"uint32_t", "extraText1Length"},
      {"const char*", "extraText2"}, {"uint32_t", "extraText2Length"},
      {"const char*", "extraText3"}, {"uint32_t", "extraText3Length"},
      {"const char*", "extraText4"}, {"uint32_t", "extraText4Length"},
      {"const char*", "extraText5"}, {"uint32_t", "extraText5Length"}},
     {24}, {"update_task"}, "update_task"},
    {"GetRemoteDBPermis", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "permisQuery"}, {"int32_t*", "permisValue1"},
      {"int32_t*", "permisValue2"}},
     {17}, {"database_permissions"}, "database_permissions"},
    {"GetRemoteDBVersion", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "version1"}, {"int32_t*", "version2"},
      {"int32_t*", "version3"}, {"char*", "versionText"}, {"int32_t*", "versionTextSize"}},
     {18}, {"database_version"}, "database_version"},
    {"GetRemoteAuditTrailConfiguration", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "auditValue1"}, {"int32_t*", "auditValue2"},
      {"char*", "auditText1"}, {"int32_t*", "auditText1Size"}, {"char*", "auditText2"},
      {"int32_t*", "auditText2Size"}},
     {19}, {"audit_trail"}, "audit_trail"},
    {"SetRemoteAuditTrailConfiguration", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "auditValue1"}, {"int32_t", "auditValue2"},
      {"int32_t*", "replyTextSize"}, {"char*", "replyText"}},
     {20}, {"set_audit_trail"}, "set_audit_trail"},
    {"GetRemoteDBClockStatus", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "clockStatus"}}, {40}, {"clock_status"},
     "clock_status"},
    {"GetRemoteBPCParameters", kRemote, "int32_t",
     {kServer, kReservedArg, {"char*", "workspace"}, {"int32_t*", "workspaceSize"},
      {"char*", "activeDate"}, {"int32_t*", "activeDateSize"}},
     {38}, {"bpc_parameters"}, "bpc_parameters"},
    {"SetRemoteBPCParameters", kRemote, "int32_t",
     {kServer, kReservedArg, {"const char*", "workspace"}, {"int32_t", "workspaceLength"},
      {"const char*", "activeDate"}, {"int32_t", "activeDateLength"}},
     {39}, {"set_bpc_parameters"}, "set_bpc_parameters"},
    {"GetRemoteRightsList", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "entryCount"}, {"RightEntry*", "entries"},
      {"int32_t*", "totalCount"}},
     {28}, {"rights"}, "rights"},
    {"GetRemoteRolesList", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "entryCount"}, {"RoleEntry*", "entries"},
      {"int32_t*", "totalCount"}},
     {31}, {"roles"}, "roles"},
    {"RefreshRemoteRolesList", kRemote, "int32_t", {kServer}, {33, 32}, {"refresh_roles"},
     "refresh_roles"},
    {"GetRemoteRightsListEx", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "entryCount"}, {"RightEntry*", "entries"},
      {"int32_t*", "totalCount"}},
     {33, 34, 28}, {"rights_ex"}, "rights_ex"},
    {"GetRemoteRolesListEx", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "entryCount"}, {"RoleEntryEx*", "entries"},
      {"int32_t*", "totalCount"}},
     {33, 37, 31}, {"roles_ex"}, "roles_ex"},
    {"GetRemoteDatabaseACL", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "entryCount"}, {"RoleEntry*", "entries"},
      {"int32_t*", "totalCount"}},
     {29}, {"acl"}, "acl"},
    {"SetRemoteDatabaseACL", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "entryCount"}, {"const RoleEntry*", "entries"}}, {30},
     {"set_acl"}, "set_acl"},
    {"GetRemoteDatabaseACLEx", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t*", "entryCount"}, {"RoleEntryEx*", "entries"},
      {"int32_t*", "totalCount"}},
     {33, 35, 29}, {"acl_ex"}, "acl_ex"},
    {"SetRemoteDatabaseACLEx", kRemote, "int32_t",
     {kServer, kReservedArg, {"int32_t", "entryCount"}, {"const RoleEntryEx*", "entries"}},
     {33, 36, 30}, {"set_acl_ex"}, "set_acl_ex"},
};
// clang-format on

// ---- look-ups and the table's own checks, at compile time ----

constexpr bool same(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// The index of the record of that name, or -1; and of the procedure of
// that number. Indexes, not pointers, so that the table's own check is a
// constant expression whatever the compiler's instrumentation.
constexpr int record_index(const char* name) {
  int i = 0;
  for (const Record& r : kRecords) {
    if (same(r.name, name)) return i;
    ++i;
  }
  return -1;
}

constexpr int procedure_index(uint32_t number) {
  int i = 0;
  for (const Procedure& p : kProcedures) {
    if (p.number == number) return i;
    ++i;
  }
  return -1;
}

constexpr const Record* record_named(const char* name) {
  for (const Record& r : kRecords) {
    if (same(r.name, name)) return &r;
  }
  return nullptr;
}

// Whether an entry kind has the name (a test the compiler can make in a
// constant expression, sanitizers or not).
constexpr bool has_entry_kind(const char* name) {
  for (const EntryKind& e : kEntryKinds) {
    if (same(e.name, name)) return true;
  }
  return false;
}

constexpr const EntryKind* entry_kind_named(const char* name) {
  for (const EntryKind& e : kEntryKinds) {
    if (same(e.name, name)) return &e;
  }
  return nullptr;
}

constexpr const Procedure* procedure_numbered(uint32_t number) {
  for (const Procedure& p : kProcedures) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

constexpr uint32_t field_count(const Record& r) {
  uint32_t n = 0;
  while (n < kMostFields && r.fields[n].item != Item::kEnd) ++n;
  return n;
}

constexpr uint32_t arg_count(const Export& e) {
  uint32_t n = 0;
  while (n < kMostArgs && e.args[n].name != nullptr) ++n;
  return n;
}

constexpr uint32_t send_count(const Export& e) {
  uint32_t n = 0;
  while (n < kMostSent && e.sends[n] != 0) ++n;
  return n;
}

// Whether an item named `name` comes before item `at` of `r` (the pieces'
// own items included), as a bound must.
constexpr bool named_before(const Record& r, uint32_t at, const char* name) {
  for (uint32_t i = 0; i < at; ++i) {
    const Field& f = r.fields[i];
    if (same(f.name, name)) return true;
    if (f.item == Item::kCredentialLengths &&
        (same(name, "callerDomainLength") || same(name, "callerUserLength")))
      return true;
  }
  return false;
}

// Every record is well formed, every procedure's records exist and its
// credentials column says what its call record opens with, and the numbers
// rise; every export sends procedures of the table.
constexpr bool table_holds() {
  for (const Record& r : kRecords) {
    for (uint32_t i = 0; i < field_count(r); ++i) {
      const Field& f = r.fields[i];
      if (f.item == Item::kText || f.item == Item::kReplyText || f.item == Item::kEntries) {
        if (!named_before(r, i, f.bound)) return false;
      }
      if (f.item == Item::kEntries && !has_entry_kind(f.entry)) return false;
    }
  }
  uint32_t last = 0;
  for (const Procedure& p : kProcedures) {
    if (p.number <= last) return false;
    last = p.number;
    const int call = record_index(p.call);
    if (call < 0 || record_index(p.reply) < 0) return false;
    if (p.credentials != (kRecords[call].fields[0].item == Item::kCredentialLengths)) return false;
  }
  for (const Export& e : kExports) {
    if (e.remote != (send_count(e) > 0)) return false;
    for (uint32_t i = 0; i < send_count(e); ++i) {
      if (procedure_index(e.sends[i]) < 0) return false;
    }
  }
  return true;
}
static_assert(table_holds(), "the program table is consistent");

}  // namespace talvane::program
