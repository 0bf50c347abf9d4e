-- Wireshark dissector for the task server's admin program (ONC RPC program
-- 300364 version 1) and the simulator's control program (300365 version 1)
-- over TCP: record marking with fragments, calls and replies matched by
-- xid within each conversation, every field of every record by name.
--
-- Load it from Wireshark's personal Lua plugin folder, or with
--   tshark -X lua_script:talvane_admin.lua -r capture.pcap
-- It finds the programs on any TCP port by their calls; the "talvane.port"
-- preference binds one port as well.

local ADMIN_PROGRAM, CONTROL_PROGRAM = 300364, 300365
-- The largest record reassembled: twice the largest the layers make (an
-- "Ex" list of 65,536 entries, about 17.3 MB); one above it is marked.
local MAX_RECORD = 32 * 1024 * 1024

local proto = Proto("talvane", "Talvane admin RPC")

------------------------------------------------------------------------
-- Procedures and their records
------------------------------------------------------------------------

-- Items of a record, in wire order:
--   {"int", name}            32-bit integer (16-bit ones take one unit too)
--   {"reserved"}             reservedWord, whose low byte must be 0
--   {"opt", name}            presence flag, then the integer when present
--   {"text", name, length, base64=bool}
--                            argument text: counted bytes bounded by the
--                            earlier integer `length`
--   {"rtext", name, length, room=callItem, itemRoom=bool}
--                            result text: counted bytes bounded by the
--                            earlier optional `length`; `room` names the
--                            call's item giving the caller's room (itemRoom:
--                            the length item itself may not exceed it)
--   {"rtext", ..., packed=true}
--                            the same, holding NUL-ended entries: shown
--                            as bytes (searchable whole) and entry by entry
--   {"entries", count, kind, room=callItem}
--                            counted array of list entries that must hold
--                            exactly `count` entries (within the room)
--   {"ipv4", name}           32-bit IPv4 address
--   {"flags", name, bits}    32-bit word of named bits ({label, mask} pairs)
local function record(...)
  local items = {}
  for _, part in ipairs({...}) do
    if type(part[1]) == "table" then
      for _, item in ipairs(part) do items[#items + 1] = item end
    else
      items[#items + 1] = part
    end
  end
  return items
end

-- BEGIN program table
-- Written by talvane-program-gen from admin_client/protocol/program_table.h; do not edit.

-- List entries: the name as a fixed vector of characters, then integers.
local entry_kinds = {
  right = {units = 32, values = {"value"}},
  role = {units = 32, values = {"value1", "value2"}},
  roleEx = {units = 64, values = {"value1", "value2"}},
}

local R = {}
R.void = {}
R.CallerCredentials = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}}
R.ValueRequest = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "value"}}
R.ReservedWordRequest = {{"reserved"}}
R.VersionReply = {{"opt", "serverVersion"}}
R.StatusReply = {{"int", "status"}}
R.ValueReply = {{"int", "status"}, {"opt", "value"}}
R.AccountQuery = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"opt", "domainNameSize"},
  {"opt", "userNameSize"}}
R.AccountReply = {{"opt", "domainNameLength"}, {"opt", "userNameLength"}, {"int", "status"},
  {"rtext", "domainName", "domainNameLength", room = "domainNameSize"},
  {"rtext", "userName", "userNameLength", room = "userNameSize"}}
R.AccountUpdate = {{"int", "callerDomainLength"}, {"int", "callerUserLength"},
  {"int", "domainNameLength"}, {"int", "userNameLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true},
  {"text", "domainName", "domainNameLength"}, {"text", "userName", "userNameLength"}}
R.ExclusiveUseRequest = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "getExclusive"},
  {"opt", "lockId"}}
R.ExclusiveUseReply = {{"int", "status"}, {"opt", "lockId"}}
R.NamedActionRequest = {{"int", "callerDomainLength"}, {"int", "callerUserLength"},
  {"int", "nameLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "option"},
  {"int", "shortOption"}, {"text", "name", "nameLength"}}
R.TaskListRequest = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "option"},
  {"int", "shortOption"}, {"opt", "bufferSize"}}
R.SubsystemListRequest = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "option"},
  {"opt", "bufferSize"}}
R.ListReply = {{"opt", "dataSize"}, {"int", "status"},
  {"rtext", "data", "dataSize", room = "bufferSize", packed = true}}
R.TaskDefinitionRequest = {{"int", "callerDomainLength"}, {"int", "callerUserLength"},
  {"int", "taskNameLength"}, {"int", "commandLineLength"}, {"int", "extraText1Length"},
  {"int", "extraText2Length"}, {"int", "extraText3Length"}, {"int", "extraText4Length"},
  {"int", "extraText5Length"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "option"},
  {"int", "shortOption"}, {"text", "taskName", "taskNameLength"},
  {"text", "commandLine", "commandLineLength"}, {"text", "extraText1", "extraText1Length"},
  {"text", "extraText2", "extraText2Length"}, {"text", "extraText3", "extraText3Length"},
  {"text", "extraText4", "extraText4Length"}, {"text", "extraText5", "extraText5Length"}}
R.TaskInsertRequest = {{"int", "callerDomainLength"}, {"int", "callerUserLength"},
  {"int", "taskNameLength"}, {"int", "commandLineLength"}, {"int", "extraText1Length"},
  {"int", "extraText2Length"}, {"int", "extraText3Length"}, {"int", "extraText4Length"},
  {"int", "extraText5Length"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "option"},
  {"int", "shortOption"}, {"int", "insertPosition"}, {"text", "taskName", "taskNameLength"},
  {"text", "commandLine", "commandLineLength"}, {"text", "extraText1", "extraText1Length"},
  {"text", "extraText2", "extraText2Length"}, {"text", "extraText3", "extraText3Length"},
  {"text", "extraText4", "extraText4Length"}, {"text", "extraText5", "extraText5Length"}}
R.TaskRemoveRequest = {{"int", "callerDomainLength"}, {"int", "callerUserLength"},
  {"int", "taskNameLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "option"},
  {"text", "taskName", "taskNameLength"}}
R.DbPermisRequest = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "permisQuery"}}
R.DbPermisReply = {{"int", "status"}, {"opt", "permisValue1"}, {"opt", "permisValue2"}}
R.DbVersionRequest = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"opt", "versionTextSize"}}
R.DbVersionReply = {{"opt", "versionTextSize"}, {"int", "status"}, {"opt", "version1"},
  {"opt", "version2"}, {"opt", "version3"},
  {"rtext", "versionText", "versionTextSize", room = "versionTextSize", itemRoom = true}}
R.AuditTrailQuery = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"opt", "auditText1Size"},
  {"opt", "auditText2Size"}}
R.AuditTrailReply = {{"opt", "auditText1Size"}, {"opt", "auditText2Size"}, {"int", "status"},
  {"opt", "auditValue1"}, {"opt", "auditValue2"},
  {"rtext", "auditText1", "auditText1Size", room = "auditText1Size", itemRoom = true},
  {"rtext", "auditText2", "auditText2Size", room = "auditText2Size", itemRoom = true}}
R.AuditTrailUpdate = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "auditValue1"},
  {"int", "auditValue2"}, {"opt", "replyTextSize"}}
R.AuditTrailUpdateReply = {{"int", "status"}, {"opt", "replyTextSize"},
  {"rtext", "replyText", "replyTextSize", room = "replyTextSize", itemRoom = true}}
R.BpcQuery = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"opt", "workspaceSize"},
  {"opt", "activeDateSize"}}
R.BpcReply = {{"opt", "workspaceSize"}, {"opt", "activeDateSize"}, {"int", "status"},
  {"rtext", "workspace", "workspaceSize", room = "workspaceSize", itemRoom = true},
  {"opt", "workspaceSizeNeeded"},
  {"rtext", "activeDate", "activeDateSize", room = "activeDateSize", itemRoom = true}}
R.BpcUpdate = {{"int", "callerDomainLength"}, {"int", "callerUserLength"},
  {"int", "workspaceLength"}, {"int", "activeDateLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true},
  {"text", "workspace", "workspaceLength"}, {"text", "activeDate", "activeDateLength"}}
R.ClockStatusReply = {{"int", "status"}, {"opt", "clockStatus"}}
R.ListRequest = {{"reserved"}, {"opt", "entryCount"}}
R.AclQuery = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"opt", "entryCount"}}
R.RightListReply = {{"int", "status"}, {"opt", "entryCount"},
  {"entries", "entryCount", "right", room = "entryCount"}, {"opt", "totalCount"}}
R.RoleListReply = {{"int", "status"}, {"opt", "entryCount"},
  {"entries", "entryCount", "role", room = "entryCount"}, {"opt", "totalCount"}}
R.RoleExListReply = {{"int", "status"}, {"opt", "entryCount"},
  {"entries", "entryCount", "roleEx", room = "entryCount"}, {"opt", "totalCount"}}
R.AclUpdate = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "entryCount"},
  {"entries", "entryCount", "role"}}
R.AclUpdateEx = {{"int", "callerDomainLength"}, {"int", "callerUserLength"}, {"reserved"},
  {"text", "callerDomain", "callerDomainLength", base64 = true},
  {"text", "callerUser", "callerUserLength", base64 = true}, {"int", "entryCount"},
  {"entries", "entryCount", "roleEx"}}

-- number = {name, call record, reply record}
local admin_procedures = {
  [0] = {"NULL", R.void, R.void},
  [1] = {"GetTalvaneSystemAccountFromRegistry_V1", R.AccountQuery, R.AccountReply},
  [2] = {"PutTalvaneSystemAccountToRegistry_V1", R.AccountUpdate, R.StatusReply},
  [3] = {"GetTaskServerAccount_V1", R.AccountQuery, R.AccountReply},
  [4] = {"StartRPCTalvane_V1", R.ValueRequest, R.StatusReply},
  [5] = {"StopRPCTalvane_V1", R.ValueRequest, R.StatusReply},
  [6] = {"GetGiveRPCTaskServExclUse_V1", R.ExclusiveUseRequest, R.ExclusiveUseReply},
  [7] = {"CheckRPCAllStatuses_V1", R.CallerCredentials, R.ValueReply},
  [8] = {"StopRPCExternalTasks_V1", R.ValueRequest, R.StatusReply},
  [9] = {"RequestRPCPrograms2Unmap_V1", R.ValueRequest, R.StatusReply},
  [10] = {"StopRPCSubSystem_V1", R.NamedActionRequest, R.StatusReply},
  [11] = {"GetRPCTaskList_V1", R.TaskListRequest, R.ListReply},
  [12] = {"GetRPCSubSysList_V1", R.SubsystemListRequest, R.ListReply},
  [13] = {"StartRPCTaskByName_V1", R.NamedActionRequest, R.StatusReply},
  [14] = {"StopRPCTaskByName_V1", R.NamedActionRequest, R.StatusReply},
  [17] = {"GetRPCDBPermis_V1", R.DbPermisRequest, R.DbPermisReply},
  [18] = {"GetRPCDBVersion_V1", R.DbVersionRequest, R.DbVersionReply},
  [19] = {"GetRPCAuditTrailConfiguration_V1", R.AuditTrailQuery, R.AuditTrailReply},
  [20] = {"SetRPCAuditTrailConfiguration_V1", R.AuditTrailUpdate, R.AuditTrailUpdateReply},
  [21] = {"StartRPCTask_V1", R.TaskDefinitionRequest, R.StatusReply},
  [22] = {"AddRPCTaskToList_V1", R.TaskInsertRequest, R.StatusReply},
  [23] = {"RemoveRPCTask_V1", R.TaskRemoveRequest, R.StatusReply},
  [24] = {"UpdateRPCTask_V1", R.TaskDefinitionRequest, R.StatusReply},
  [25] = {"CheckRPCTalvaneStatus_V1", R.CallerCredentials, R.ValueReply},
  [26] = {"GetRPCTalvaneState_V1", R.CallerCredentials, R.ValueReply},
  [27] = {"SetRPCTalvaneState_V1", R.ValueRequest, R.StatusReply},
  [28] = {"GetRPCRightsList_V1", R.ListRequest, R.RightListReply},
  [29] = {"GetRPCDatabaseACL_V1", R.AclQuery, R.RoleListReply},
  [30] = {"SetRPCDatabaseACL_V1", R.AclUpdate, R.StatusReply},
  [31] = {"GetRPCRolesList_V1", R.ListRequest, R.RoleListReply},
  [32] = {"RefreshRPCRolesList_V1", R.ReservedWordRequest, R.StatusReply},
  [33] = {"GetTskServerRPCServerVersion_V1", R.ReservedWordRequest, R.VersionReply},
  [34] = {"GetRPCRightsListEx_V1", R.ListRequest, R.RightListReply},
  [35] = {"GetRPCDatabaseACLEx_V1", R.AclQuery, R.RoleExListReply},
  [36] = {"SetRPCDatabaseACLEx_V1", R.AclUpdateEx, R.StatusReply},
  [37] = {"GetRPCRolesListEx_V1", R.ListRequest, R.RoleExListReply},
  [38] = {"GetRPCBPCParameters_V1", R.BpcQuery, R.BpcReply},
  [39] = {"SetRPCBPCParameters_V1", R.BpcUpdate, R.StatusReply},
  [40] = {"GetRPCDBClockStatus_V1", R.ReservedWordRequest, R.ClockStatusReply},
  [43] = {"StartRPCTalvaneFromCluster_V1", R.ValueRequest, R.StatusReply},
  [44] = {"StopRPCTalvaneFromCluster_V1", R.ValueRequest, R.StatusReply},
  [45] = {"GetRPCIsInFailoverCluster_V1", R.CallerCredentials, R.ValueReply},
}

-- END program table

-- The simulator's control program. Procedures not listed here are shown
-- as 32-bit words. Procedures 5 to 7 name the host they act on by its
-- IPv4 address (0: every host).
local fault_request = {{"int", "control.procedure"}, {"int", "control.kind"},
                       {"int", "control.milliseconds"}}
local host_modes = {{"down", 1}, {"unregistered", 2}, {"refuseCallers", 4}}
local control_procedures = {
  [0] = {"NULL", R.void, R.void},
  [1] = {"SET_VERSION", {{"int", "control.versionWord"}}, R.void},
  [2] = {"SET_FAULT", fault_request, R.void},
  [3] = {"RESET", R.void, R.void},
  [4] = {"OVERLAP_REPORT", R.void, {{"int", "control.peak"}, {"int", "control.served"}}},
  [5] = {"SET_HOST_FAULT", record({{"ipv4", "control.address"}}, fault_request), R.void},
  [6] = {"SET_HOST_MODE", {{"ipv4", "control.address"}, {"flags", "control.mode", host_modes}},
         R.void},
  [7] = {"RESET_HOST", {{"ipv4", "control.address"}}, R.void},
}

local programs = {
  [ADMIN_PROGRAM] = {name = "admin", procedures = admin_procedures},
  [CONTROL_PROGRAM] = {name = "control", procedures = control_procedures},
}

------------------------------------------------------------------------
-- Fields
------------------------------------------------------------------------

local function names_of(procedures)
  local t = {}
  for n, p in pairs(procedures) do t[n] = p[1] end
  return t
end

local hf = {
  fragment = ProtoField.uint32("talvane.fragment", "Fragment header", base.HEX),
  fragment_last = ProtoField.bool("talvane.fragment.last", "Last fragment", 32, nil, 0x80000000),
  fragment_length = ProtoField.uint32("talvane.fragment.length", "Fragment length", base.DEC,
                                      nil, 0x7FFFFFFF),
  xid = ProtoField.uint32("talvane.xid", "XID", base.HEX),
  msgtype = ProtoField.uint32("talvane.msgtype", "Message type", base.DEC,
                              {[0] = "Call", [1] = "Reply"}),
  rpcvers = ProtoField.uint32("talvane.rpcvers", "RPC version", base.DEC),
  program = ProtoField.uint32("talvane.program", "Program", base.DEC,
                              {[ADMIN_PROGRAM] = "admin", [CONTROL_PROGRAM] = "control"}),
  version = ProtoField.uint32("talvane.version", "Program version", base.DEC),
  procedure = ProtoField.uint32("talvane.procedure", "Procedure", base.DEC,
                                names_of(admin_procedures)),
  control_proc = ProtoField.uint32("talvane.control_procedure", "Control procedure", base.DEC,
                                   names_of(control_procedures)),
  procname = ProtoField.string("talvane.procname", "Procedure name"),
  flavor = ProtoField.uint32("talvane.auth.flavor", "Flavor", base.DEC,
                             {[0] = "AUTH_NONE", [1] = "AUTH_SYS", [2] = "AUTH_SHORT"}),
  auth_length = ProtoField.uint32("talvane.auth.length", "Length", base.DEC),
  auth_body = ProtoField.bytes("talvane.auth.body", "Body"),
  reply_stat = ProtoField.uint32("talvane.reply_stat", "Reply state", base.DEC,
                                 {[0] = "MSG_ACCEPTED", [1] = "MSG_DENIED"}),
  accept_stat = ProtoField.uint32("talvane.accept_stat", "Accept state", base.DEC, {
    [0] = "SUCCESS", [1] = "PROG_UNAVAIL", [2] = "PROG_MISMATCH", [3] = "PROC_UNAVAIL",
    [4] = "GARBAGE_ARGS", [5] = "SYSTEM_ERR"}),
  reject_stat = ProtoField.uint32("talvane.reject_stat", "Reject state", base.DEC,
                                  {[0] = "RPC_MISMATCH", [1] = "AUTH_ERROR"}),
  auth_stat = ProtoField.uint32("talvane.auth_stat", "Auth state", base.DEC),
  mismatch_low = ProtoField.uint32("talvane.mismatch.low", "Lowest version", base.DEC),
  mismatch_high = ProtoField.uint32("talvane.mismatch.high", "Highest version", base.DEC),
  call_in = ProtoField.framenum("talvane.call_in", "Call in frame", base.NONE,
                                frametype and frametype.REQUEST or nil),
  reply_in = ProtoField.framenum("talvane.reply_in", "Reply in frame", base.NONE,
                                 frametype and frametype.RESPONSE or nil),
  entry_count = ProtoField.uint32("talvane.entries.count", "Array count", base.DEC),
  entry_name = ProtoField.string("talvane.entry.name", "name"),
  word = ProtoField.int32("talvane.word", "Word", base.DEC),
  fill = ProtoField.bytes("talvane.fill", "Fill"),
}

local fault_kinds = {[0] = "none", [1] = "drop", [2] = "delay", [3] = "garbage", [4] = "oversize"}

-- Record fields, made from the record tables: talvane.NAME for each item,
-- talvane.NAME.present for optional items, talvane.NAME.count and
-- talvane.NAME.decoded for texts, talvane.entry.VALUE for entry values.
local record_fields = {}
-- A field's label: its name without a program prefix ("control.").
local function label_of(name) return (name:gsub("^%a+%.", "")) end
local function int_field(name)
  local key = "talvane." .. name
  if not record_fields[key] then
    local strings = name == "control.kind" and fault_kinds or
                    name == "control.procedure" and names_of(admin_procedures) or nil
    record_fields[key] = ProtoField.int32(key, label_of(name), base.DEC, strings)
  end
  return record_fields[key]
end
local function present_field(name)
  local key = "talvane." .. name .. ".present"
  if not record_fields[key] then
    record_fields[key] = ProtoField.uint32(key, name .. " present", base.DEC,
                                           {[0] = "absent", [1] = "present"})
  end
  return record_fields[key]
end
-- A text's field, its count's, and beside it the decoded (Base64) or
-- entry (packed) field.
local function text_fields(name, base64, packed)
  local key = "talvane." .. name
  if not record_fields[key] then
    record_fields[key] = packed and ProtoField.bytes(key, name) or ProtoField.string(key, name)
    record_fields[key .. ".count"] = ProtoField.uint32(key .. ".count", name .. " count")
    if base64 then
      record_fields[key .. ".decoded"] = ProtoField.string(key .. ".decoded", name .. " decoded")
    elseif packed then
      record_fields[key .. ".entry"] = ProtoField.string(key .. ".entry", "Entry")
    end
  end
  return record_fields[key], record_fields[key .. ".count"],
         record_fields[key .. (base64 and ".decoded" or ".entry")]
end
local function address_field(name)
  local key = "talvane." .. name
  if not record_fields[key] then
    record_fields[key] = ProtoField.ipv4(key, label_of(name))
  end
  return record_fields[key]
end
-- A word of named bits: its field and one field a bit.
local function flag_fields(name, bits)
  local key = "talvane." .. name
  if not record_fields[key] then
    record_fields[key] = ProtoField.uint32(key, label_of(name), base.HEX)
    for _, b in ipairs(bits) do
      record_fields[key .. "." .. b[1]] = ProtoField.bool(key .. "." .. b[1], b[1], 32, nil, b[2])
    end
  end
  local each = {}
  for _, b in ipairs(bits) do each[#each + 1] = record_fields[key .. "." .. b[1]] end
  return record_fields[key], each
end

local function declare(items)
  for _, item in ipairs(items) do
    local kind = item[1]
    if kind == "int" then int_field(item[2])
    elseif kind == "reserved" then int_field("reservedWord")
    elseif kind == "opt" then int_field(item[2]); present_field(item[2])
    elseif kind == "text" or kind == "rtext" then text_fields(item[2], item.base64, item.packed)
    elseif kind == "ipv4" then address_field(item[2])
    elseif kind == "flags" then flag_fields(item[2], item[3])
    elseif kind == "entries" then
      for _, v in ipairs(entry_kinds[item[3]].values) do int_field("entry." .. v) end
    end
  end
end
for _, program in pairs(programs) do
  for _, p in pairs(program.procedures) do declare(p[2]); declare(p[3]) end
end

local all_fields = {}
for _, f in pairs(hf) do all_fields[#all_fields + 1] = f end
for _, f in pairs(record_fields) do all_fields[#all_fields + 1] = f end
proto.fields = all_fields

local ef = {
  over_length = ProtoExpert.new("talvane.expert.over_length", "Text longer than its length item",
                                expert.group.MALFORMED, expert.severity.ERROR),
  over_room = ProtoExpert.new("talvane.expert.over_room", "More than the caller's room",
                              expert.group.MALFORMED, expert.severity.ERROR),
  no_bound = ProtoExpert.new("talvane.expert.no_bound",
                             "Text bytes without a usable length item",
                             expert.group.MALFORMED, expert.severity.ERROR),
  count_mismatch = ProtoExpert.new("talvane.expert.count_mismatch",
                                   "Array count differs from its count item",
                                   expert.group.MALFORMED, expert.severity.ERROR),
  bad_flag = ProtoExpert.new("talvane.expert.bad_flag", "Presence flag other than 0 or 1",
                             expert.group.MALFORMED, expert.severity.ERROR),
  short = ProtoExpert.new("talvane.expert.short", "Record ends early",
                          expert.group.MALFORMED, expert.severity.ERROR),
  negative = ProtoExpert.new("talvane.expert.negative", "Negative count item",
                             expert.group.MALFORMED, expert.severity.ERROR),
  reserved = ProtoExpert.new("talvane.expert.reserved", "Reserved word's low byte not 0",
                             expert.group.PROTOCOL, expert.severity.WARN),
  trailing = ProtoExpert.new("talvane.expert.trailing", "Bytes after the record",
                             expert.group.PROTOCOL, expert.severity.WARN),
  too_large = ProtoExpert.new("talvane.expert.too_large", "Record over the dissector's cap",
                              expert.group.UNDECODED, expert.severity.WARN),
}
proto.experts = {ef.over_length, ef.over_room, ef.no_bound, ef.count_mismatch, ef.bad_flag,
                 ef.short, ef.negative, ef.reserved, ef.trailing, ef.too_large}

proto.prefs.port = Pref.uint("TCP port", 0, "Also decode this TCP port (0: none); "
                             .. "calls are found on any port without it")

------------------------------------------------------------------------
-- Record decoding
------------------------------------------------------------------------

-- A reader over one record's bytes that notes where they run out.
local Reader = {}
Reader.__index = Reader
local function reader(tvb, tree) return setmetatable({tvb = tvb, pos = 0, tree = tree}, Reader) end
function Reader:left() return self.tvb:len() - self.pos end
function Reader:has(n)
  if self:left() >= n then return true end
  self.short = true
  self.tree:add_proto_expert_info(ef.short, "Record ends early: " .. n .. " bytes wanted, "
                                  .. math.max(self:left(), 0) .. " left")
  return false
end
function Reader:range(n) local r = self.tvb(self.pos, n); self.pos = self.pos + n; return r end

local function base64_text(s)
  local ok, decoded = pcall(function() return ByteArray.new(s, true):base64_decode():raw() end)
  if not ok or decoded == nil then return nil end
  return decoded
end

local function printable(raw)
  return (raw:gsub("%z.*$", ""))
end

-- The NUL-ended entries of a packed list as {offset, length with the NUL,
-- text length}; bytes after the last NUL make a last entry of their own.
local function packed_entries(raw)
  local out, pos = {}, 1
  while pos <= #raw do
    local nul = raw:find("\0", pos, true)
    local finish = nul or #raw
    out[#out + 1] = {pos - 1, finish - pos + 1, (nul and nul - 1 or #raw) - pos + 1}
    pos = finish + 1
  end
  return out
end

-- Decodes `items` from `rd` into `tree`; returns the values by name
-- (present optional items only). `call` holds the matching call's values.
local function decode_items(rd, tree, items, call)
  local values = {}
  for _, item in ipairs(items) do
    local kind, name = item[1], item[2]
    if kind == "int" or kind == "reserved" then
      name = name or "reservedWord"
      if not rd:has(4) then return values end
      local r = rd:range(4)
      local it = tree:add(int_field(name), r)
      values[name] = r:int()
      if kind == "reserved" and bit32.band(r:uint(), 0xFF) ~= 0 then
        it:add_proto_expert_info(ef.reserved)
      end
    elseif kind == "ipv4" then
      if not rd:has(4) then return values end
      local r = rd:range(4)
      tree:add(address_field(name), r)
      values[name] = r:uint()
    elseif kind == "flags" then
      if not rd:has(4) then return values end
      local field, bits = flag_fields(name, item[3])
      local r = rd:range(4)
      local it = tree:add(field, r)
      for _, b in ipairs(bits) do it:add(b, r) end
      values[name] = r:uint()
    elseif kind == "opt" then
      if not rd:has(4) then return values end
      local flag = rd.tvb(rd.pos, 4):uint()
      if flag == 1 and rd:left() >= 8 then
        local v = rd.tvb(rd.pos + 4, 4):int()
        local sub = tree:add(rd.tvb(rd.pos, 8), name .. ": " .. v)
        sub:add(present_field(name), rd:range(4))
        sub:add(int_field(name), rd:range(4))
        values[name] = v
      elseif flag == 1 then
        local sub = tree:add(rd.tvb(rd.pos, 4), name .. ": present")
        sub:add(present_field(name), rd:range(4))
        rd:has(4)
        return values
      else
        local sub = tree:add(rd.tvb(rd.pos, 4), name .. ": absent")
        local it = sub:add(present_field(name), rd:range(4))
        if flag ~= 0 then
          it:add_proto_expert_info(ef.bad_flag, "Presence flag of " .. name .. " is " .. flag)
          rd.short = true -- the library fails the record here
          return values
        end
      end
    elseif kind == "text" or kind == "rtext" then
      if not rd:has(4) then return values end
      local count = rd.tvb(rd.pos, 4):uint()
      local fill = (4 - count % 4) % 4
      local field, count_field, beside_field = text_fields(name, item.base64, item.packed)
      local avail = math.max(rd:left() - 4, 0)
      local shown = math.min(count, avail)
      local raw = shown > 0 and rd.tvb(rd.pos + 4, shown):raw() or ""
      local text = printable(raw)
      local entries = item.packed and packed_entries(raw) or nil
      local sub = tree:add(rd.tvb(rd.pos, 4 + math.min(count + fill, avail)),
                           entries and (name .. ": " .. #entries .. " entries, " .. shown .. " bytes")
                           or (name .. ": \"" .. text .. "\""))
      local count_item = sub:add(count_field, rd:range(4))
      local bound, room = values[item[3]], nil
      if kind == "rtext" and call and item.room then room = call[item.room] end
      if room and room < 0 then room = 0 end
      if kind == "text" then
        if bound and count > bound % 4294967296 then
          count_item:add_proto_expert_info(ef.over_length, name .. ": " .. count ..
                                           " bytes over its length item " .. item[3] .. " " .. bound)
        end
      elseif count > 0 then
        if bound == nil then
          count_item:add_proto_expert_info(ef.no_bound, name .. ": " .. count ..
                                           " bytes but " .. item[3] .. " is absent")
        elseif bound < 0 then
          count_item:add_proto_expert_info(ef.no_bound, name .. ": " .. count ..
                                           " bytes but " .. item[3] .. " is " .. bound)
        elseif count > bound then
          count_item:add_proto_expert_info(ef.over_length, name .. ": " .. count ..
                                           " bytes over its length item " .. item[3] .. " " .. bound)
        end
        if room and count > room then
          count_item:add_proto_expert_info(ef.over_room, name .. ": " .. count ..
                                           " bytes over the caller's room of " .. room)
        end
      end
      if kind == "rtext" and item.itemRoom and room and bound and bound > room then
        sub:add_proto_expert_info(ef.over_room, item[3] .. " " .. bound ..
                                  " over the caller's room of " .. room)
      end
      if entries then
        local start = rd.pos
        sub:add(field, rd:range(shown))
        for _, e in ipairs(entries) do
          sub:add(beside_field, rd.tvb(start + e[1], e[2]), raw:sub(e[1] + 1, e[1] + e[3]))
        end
      elseif shown > 0 then
        sub:add(field, rd:range(shown), text)
        if beside_field then
          local decoded = base64_text(text)
          if decoded then
            sub:add(beside_field, rd.tvb(rd.pos - shown, shown), printable(decoded))
              :set_generated()
            sub:append_text(" (decoded: " .. printable(decoded) .. ")")
          end
        end
      else
        sub:add(field, rd.tvb(rd.pos, 0), "")
      end
      if shown < count or rd:left() < fill then
        rd:has(count - shown + fill)
        return values
      end
      if fill > 0 then sub:add(hf.fill, rd:range(fill)) end
      values[name] = text
    elseif kind == "entries" then
      local ek = entry_kinds[item[3]]
      local size = ek.units * 4 + #ek.values * 4
      if not rd:has(4) then return values end
      local count = rd.tvb(rd.pos, 4):uint()
      local sub = tree:add(rd.tvb(rd.pos, math.min(4 + count * size, rd:left())),
                           "entries: " .. count)
      local count_item = sub:add(hf.entry_count, rd:range(4))
      local bound = values[name]
      if bound ~= nil and bound < 0 then
        count_item:add_proto_expert_info(ef.negative, name .. " is " .. bound)
      elseif (bound or 0) ~= count then
        count_item:add_proto_expert_info(ef.count_mismatch, "Array of " .. count ..
                                         " entries, " .. name .. " " .. (bound or "absent"))
      end
      if item.room and call then
        local room = call[item.room] or 0
        if room < 0 then room = 0 end
        if bound and bound > room then
          count_item:add_proto_expert_info(ef.over_room, name .. " " .. bound ..
                                           " over the caller's room of " .. room .. " entries")
        end
      end
      -- The names' characters from one copy of the entries' bytes.
      local whole = math.min(count, math.floor(rd:left() / size))
      local block = whole > 0 and rd.tvb:raw(rd.pos, whole * size) or ""
      for i = 1, count do
        if not rd:has(size) then return values end
        local er = rd.tvb(rd.pos, size)
        local base_at = (i - 1) * size
        local chars = {}
        for u = 1, ek.units do chars[u] = block:byte(base_at + u * 4) end
        local entry_name = printable(string.char(table.unpack(chars)))
        local et = sub:add(er, "Entry " .. i .. ": " .. entry_name)
        et:add(hf.entry_name, rd:range(ek.units * 4), entry_name)
        for _, v in ipairs(ek.values) do et:add(int_field("entry." .. v), rd:range(4)) end
      end
    end
  end
  return values
end

-- Words of a record no table describes.
local function decode_words(rd, tree)
  while rd:left() >= 4 do tree:add(hf.word, rd:range(4)) end
  if rd:left() > 0 then tree:add(hf.fill, rd:range(rd:left())) end
end

------------------------------------------------------------------------
-- Calls and replies
------------------------------------------------------------------------

-- conversations[key][xid] = list of calls {frame, program, version,
-- procedure, values, reply}
local conversations = {}

local function conversation_key(pinfo)
  local a = tostring(pinfo.src) .. ":" .. pinfo.src_port
  local b = tostring(pinfo.dst) .. ":" .. pinfo.dst_port
  if a < b then return a .. "|" .. b end
  return b .. "|" .. a
end

local function calls_of(pinfo, xid, create)
  local key = conversation_key(pinfo)
  local conv = conversations[key]
  if not conv then
    if not create then return nil end
    conv = {}
    conversations[key] = conv
  end
  local list = conv[xid]
  if not list and create then list = {}; conv[xid] = list end
  return list
end

-- The latest call with this xid before `frame`.
local function call_for(pinfo, xid)
  local list = calls_of(pinfo, xid, false)
  if not list then return nil end
  local best
  for _, c in ipairs(list) do
    if c.frame < pinfo.number and (not best or c.frame > best.frame) then best = c end
  end
  return best
end

local function opaque_auth(rd, tree, label)
  if not rd:has(8) then return false end
  local length = rd.tvb(rd.pos + 4, 4):uint()
  local sub = tree:add(rd.tvb(rd.pos, math.min(8 + length, rd:left())), label)
  sub:add(hf.flavor, rd:range(4))
  sub:add(hf.auth_length, rd:range(4))
  local padded = length + (4 - length % 4) % 4
  if length > 400 or not rd:has(padded) then return false end
  if length > 0 then sub:add(hf.auth_body, rd:range(length)) end
  if padded > length then rd:range(padded - length) end
  return true
end

local function procedure_entry(program, number)
  local p = programs[program]
  return p and p.procedures[number] or nil
end

local function procedure_label(program, number)
  local entry = procedure_entry(program, number)
  if entry then return entry[1] end
  return (programs[program] and programs[program].name or tostring(program)) ..
         " procedure " .. number
end

local function add_procedure(tree, rd_or_range, program, number, generated)
  local field = program == CONTROL_PROGRAM and hf.control_proc or hf.procedure
  local it
  if generated then
    it = tree:add(field, number):set_generated()
  else
    it = tree:add(field, rd_or_range)
  end
  tree:add(hf.procname, procedure_label(program, number)):set_generated()
  return it
end

local rpc = Dissector.get("rpc")

-- One record's body; returns the text for the Info column.
local function dissect_message(body, pinfo, tree, root)
  local rd = reader(body, tree)
  if not rd:has(8) then return "short record" end
  local xid = body(0, 4):uint()
  local msgtype = body(4, 4):uint()
  if msgtype == 0 and body:len() >= 24 then
    local program = body(12, 4):uint()
    if not programs[program] then
      -- Another program on the same connection (a port look-up, say).
      if rpc then pcall(function() rpc:call(body, pinfo, root) end) end
      return nil
    end
  end
  tree:add(hf.xid, rd:range(4))
  tree:add(hf.msgtype, rd:range(4))
  if msgtype == 0 then
    if not rd:has(16) then return "Call (short)" end
    tree:add(hf.rpcvers, rd:range(4))
    local program = body(12, 4):uint()
    local version = body(16, 4):uint()
    local number = body(20, 4):uint()
    tree:add(hf.program, rd:range(4))
    tree:add(hf.version, rd:range(4))
    add_procedure(tree, rd:range(4), program, number)
    local label = procedure_label(program, number)
    tree:append_text(", Call, " .. label)
    if not opaque_auth(rd, tree, "Credentials") or not opaque_auth(rd, tree, "Verifier") then
      return "Call " .. label
    end
    local entry = version == 1 and procedure_entry(program, number) or nil
    local args = tree:add(body(rd.pos, rd:left()), "Arguments")
    local values = {}
    if entry then
      values = decode_items(rd, args, entry[2], nil)
      if not rd.short and rd:left() > 0 then
        args:add_proto_expert_info(ef.trailing, rd:left() .. " bytes after the arguments")
      end
    else
      decode_words(rd, args)
    end
    local calls = calls_of(pinfo, xid, true)
    local mine
    for _, c in ipairs(calls) do if c.frame == pinfo.number then mine = c end end
    if not mine then
      mine = {frame = pinfo.number, program = program, version = version, procedure = number}
      calls[#calls + 1] = mine
    end
    mine.values = values
    if mine.reply then tree:add(hf.reply_in, mine.reply):set_generated() end
    return string.format("Call %s xid 0x%08x", label, xid)
  end
  if msgtype ~= 1 then return "not a call or reply" end
  local call = call_for(pinfo, xid)
  local label = "unknown procedure (call not seen)"
  if call then
    label = procedure_label(call.program, call.procedure)
    tree:add(hf.call_in, call.frame):set_generated()
    tree:add(hf.program, call.program):set_generated()
    tree:add(hf.version, call.version):set_generated()
    add_procedure(tree, nil, call.program, call.procedure, true)
    if not pinfo.visited then call.reply = pinfo.number end
  end
  tree:append_text(", Reply, " .. label)
  if not rd:has(4) then return "Reply " .. label end
  local reply_stat = body(8, 4):uint()
  tree:add(hf.reply_stat, rd:range(4))
  if reply_stat == 1 then
    if not rd:has(4) then return "Reply " .. label end
    local reject = body(rd.pos, 4):uint()
    tree:add(hf.reject_stat, rd:range(4))
    if reject == 0 and rd:has(8) then
      tree:add(hf.mismatch_low, rd:range(4))
      tree:add(hf.mismatch_high, rd:range(4))
    elseif reject == 1 and rd:has(4) then
      tree:add(hf.auth_stat, rd:range(4))
    end
    return "Reply " .. label .. " (denied)"
  end
  if not opaque_auth(rd, tree, "Verifier") or not rd:has(4) then return "Reply " .. label end
  local accept = body(rd.pos, 4):uint()
  tree:add(hf.accept_stat, rd:range(4))
  if accept == 2 then
    if rd:has(8) then
      tree:add(hf.mismatch_low, rd:range(4))
      tree:add(hf.mismatch_high, rd:range(4))
    end
    return "Reply " .. label .. " PROG_MISMATCH"
  elseif accept ~= 0 then
    local names = {"PROG_UNAVAIL", "PROG_MISMATCH", "PROC_UNAVAIL", "GARBAGE_ARGS", "SYSTEM_ERR"}
    return "Reply " .. label .. " " .. (names[accept] or ("accept state " .. accept))
  end
  local results = tree:add(body(rd.pos, rd:left()), "Results")
  local entry = call and call.version == 1 and procedure_entry(call.program, call.procedure)
  if entry then
    local values = decode_items(rd, results, entry[3], call.values)
    if not rd.short and rd:left() > 0 then
      results:add_proto_expert_info(ef.trailing, rd:left() .. " bytes after the results")
    end
    if values.status then return "Reply " .. label .. " status " .. values.status end
  else
    decode_words(rd, results)
  end
  return "Reply " .. label
end

------------------------------------------------------------------------
-- Record marking over TCP
------------------------------------------------------------------------

local function be32(s, i) -- the big-endian word at 1-based `i` of string `s`
  local a, b, c, d = s:byte(i, i + 3)
  return ((a * 256 + b) * 256 + c) * 256 + d
end

-- The end of the record that starts at `offset` of a stream of `total`
-- bytes whose words `word_at` reads, and its fragments; or nil, the bytes
-- still missing for the next step and whether they complete the record; or
-- false and the record's length so far when that is over the cap.
local function record_extent(word_at, total, offset)
  local fragments = {}
  local pos, size = offset, 0
  while true do
    if total - pos < 4 then return nil, 4 - (total - pos), false end
    local mark = word_at(pos)
    local length = bit32.band(mark, 0x7FFFFFFF)
    size = size + length
    if size > MAX_RECORD then return false, size end
    if total - pos - 4 < length then
      return nil, length - (total - pos - 4), mark >= 0x80000000
    end
    fragments[#fragments + 1] = {pos, length}
    pos = pos + 4 + length
    if mark >= 0x80000000 then return pos, fragments end
  end
end

local function tvb_words(tvb) return function(pos) return tvb(pos, 4):uint() end end
local function string_words(s) return function(pos) return be32(s, pos + 1) end end

local function direction_key(pinfo)
  return tostring(pinfo.src) .. ":" .. pinfo.src_port .. ">" .. tostring(pinfo.dst) .. ":" ..
         pinfo.dst_port
end

-- Directions whose bytes after a frame are not decoded: a record there was
-- over the cap, so where the next one starts is not known.
local lost = {}

-- The records of `tvb` from `offset` on, their Info texts added to
-- `infos`; returns the offset reached. A record that `tvb` holds only in
-- part is asked of TCP's reassembly, unless `whole` (bytes put together
-- here, complete by construction).
local function dissect_stream(tvb, pinfo, tree, offset, infos, whole)
  local total = tvb:len()
  while offset < total do
    local finish, fragments, completes = record_extent(tvb_words(tvb), total, offset)
    if finish == false then
      local root = tree:add(proto, tvb(offset, math.min(4, total - offset)))
      root:add(hf.fragment_last, tvb(offset, 4))
      root:add(hf.fragment_length, tvb(offset, 4))
      root:add_proto_expert_info(ef.too_large, string.format(
        "Record of at least %d bytes, over the dissector's cap of %d: not reassembled nor " ..
        "decoded, nor anything after it in this direction", fragments, MAX_RECORD))
      if not pinfo.visited then lost[direction_key(pinfo)] = pinfo.number end
      infos[#infos + 1] = "record over the cap, not decoded"
      return total
    end
    if not finish then
      if not whole then
        -- The bytes that complete the record when its end is known, else
        -- the next segment: TCP's later passes replay one request a
        -- segment, not several.
        pinfo.desegment_offset = offset
        pinfo.desegment_len = completes and fragments or DESEGMENT_ONE_MORE_SEGMENT
      end
      break
    end
    local root = tree:add(proto, tvb(offset, finish - offset))
    local body
    if #fragments == 1 then
      local f = fragments[1]
      local ft = root:add(hf.fragment, tvb(f[1], 4))
      ft:add(hf.fragment_last, tvb(f[1], 4))
      ft:add(hf.fragment_length, tvb(f[1], 4))
      body = f[2] > 0 and tvb(f[1] + 4, f[2]):tvb() or ByteArray.new():tvb("Empty record")
    else
      local bytes = ByteArray.new()
      for i, f in ipairs(fragments) do
        local ft = root:add(tvb(f[1], 4), "Fragment " .. i .. " of " .. #fragments)
        ft:add(hf.fragment_last, tvb(f[1], 4))
        ft:add(hf.fragment_length, tvb(f[1], 4))
        if f[2] > 0 then bytes:append(tvb(f[1] + 4, f[2]):bytes()) end
      end
      body = bytes:tvb("Reassembled record")
    end
    local info = dissect_message(body, pinfo, root, tree)
    if info then infos[#infos + 1] = info end
    offset = finish
  end
  return offset
end

local function set_columns(pinfo, infos)
  if #infos == 0 then return end
  pinfo.cols.protocol = "Talvane"
  pinfo.cols.info = table.concat(infos, "; ")
end

-- A segment of a connection that is ours.
local function dissect_ours(tvb, pinfo, tree)
  local since = lost[direction_key(pinfo)]
  if since and pinfo.number > since then
    tree:add(proto, tvb()):append_text(", not decoded: after the record over the cap in frame "
                                       .. since)
    pinfo.cols.protocol = "Talvane"
    pinfo.cols.info = "Not decoded (after the record over the cap in frame " .. since .. ")"
    return tvb:len()
  end
  local infos = {}
  local offset = dissect_stream(tvb, pinfo, tree, 0, infos)
  set_columns(pinfo, infos)
  return offset
end

function proto.dissector(tvb, pinfo, tree)
  return dissect_ours(tvb, pinfo, tree)
end

-- What the bytes `s` at the start of a stream can be: "ours" (a call to one
-- of the two programs, or a reply to a call seen on this conversation),
-- "maybe" (they can still begin one) or "no". The record's fragments are
-- joined before its header is tested, so a first fragment may be short.
local function word_string(v)
  return string.char(bit32.extract(v, 24, 8), bit32.extract(v, 16, 8), bit32.extract(v, 8, 8),
                     bit32.extract(v, 0, 8))
end
local HEADER = 16 -- xid, message type, then RPC version and program or reply state
local call_tails = {word_string(0) .. word_string(2) .. word_string(ADMIN_PROGRAM),
                    word_string(0) .. word_string(2) .. word_string(CONTROL_PROGRAM)}
local reply_tails = {word_string(1) .. word_string(0), word_string(1) .. word_string(1)}
local MAX_OPENING = 256 -- bytes of an undecided opening (a few fragments' marks and a header)

local function judge(s, pinfo)
  local parts, have, pos, ended = {}, 0, 1, false
  for _ = 1, 8 do
    if have >= HEADER then break end
    local left = #s - pos + 1
    if left < 4 then break end
    local mark = be32(s, pos)
    local length = bit32.band(mark, 0x7FFFFFFF)
    local take = math.min(length, left - 4)
    parts[#parts + 1] = s:sub(pos + 4, pos + 3 + take)
    have = have + take
    if take < length then break end
    if mark >= 0x80000000 then ended = true; break end
    pos = pos + 4 + length
  end
  local body = table.concat(parts):sub(1, HEADER)
  local rest = body:sub(5)
  local function against(tail)
    local n = math.min(#rest, #tail)
    if rest:sub(1, n) ~= tail:sub(1, n) then return "no" end
    return #rest >= #tail and "ours" or "maybe"
  end
  local verdict = "no"
  for _, tail in ipairs(call_tails) do
    local v = against(tail)
    if v == "ours" then return v elseif v == "maybe" then verdict = v end
  end
  if #body < 4 then
    verdict = "maybe" -- any xid; for a reply, the call is looked up once it is whole
  elseif call_for(pinfo, be32(body, 1)) then
    for _, tail in ipairs(reply_tails) do
      local v = against(tail)
      if v == "ours" then return v elseif v == "maybe" then verdict = v end
    end
  end
  if ended or #s > MAX_OPENING then return "no" end
  return verdict
end

-- The heuristic decides from its own state of each direction's opening:
--   nil                        no data seen yet
--   {state = "open", ...}      what came so far can still begin a record of
--                              ours; its segments are left as they are
--   {state = "own", ...}       ours, its first record begun in earlier
--                              segments: gathered here up to the segment
--                              where a record ends
--   {state = "plain"}          its first data is not ours
--   {state = "done"}
-- Segments are claimed only once a header is recognised, so other traffic
-- is never held. What a segment of a gathered opening showed is kept by
-- frame in `plans` and replayed in later passes.
local openings = {}
local plans = {}
-- Conversations recognised, by the frame from which they are ours.
local claimed = {}

local function run_plan(plan, tvb, pinfo, tree)
  if plan.kind == "part" then
    tree:add(proto, tvb()):append_text(", part of the record that begins in frame " ..
                                       plan.first)
    pinfo.cols.protocol = "Talvane"
    pinfo.cols.info = "Record continued (it begins in frame " .. plan.first .. ")"
    return true
  end
  local infos = {}
  dissect_stream(ByteArray.new(plan.raw, true):tvb("Reassembled record"), pinfo, tree, 0, infos,
                 true)
  dissect_stream(tvb, pinfo, tree, plan.from, infos)
  set_columns(pinfo, infos)
  return true
end

-- The opening `op` gathered up to this segment: claims the segment, with a
-- plan that decodes the records that end in it.
local function gather(op, dir, tvb, pinfo, tree)
  local raw = tvb:raw()
  op.chunks[#op.chunks + 1] = raw
  op.size = op.size + #raw
  if op.need and op.size < op.need then
    plans[pinfo.number] = {kind = "part", first = op.first}
    return run_plan(plans[pinfo.number], tvb, pinfo, tree)
  end
  local s = table.concat(op.chunks)
  op.chunks = {s}
  local before = #s - #raw -- the bytes of earlier segments
  local pos = 0
  local plan
  while not plan do
    local finish, missing = record_extent(string_words(s), #s, pos)
    if finish == false then
      plan = {kind = "done", raw = s, from = #raw}
      openings[dir] = {state = "done"}
    elseif not finish then
      op.need = #s + missing
      plan = {kind = "part", first = op.first}
    elseif finish >= before then
      plan = {kind = "done", raw = s:sub(1, finish), from = finish - before}
      openings[dir] = {state = "done"}
    else
      pos = finish
    end
  end
  plans[pinfo.number] = plan
  return run_plan(plan, tvb, pinfo, tree)
end

-- Heuristic: an ONC RPC call to one of the two programs after its record
-- mark (its fragments joined), or a reply whose xid answers a call seen on
-- this conversation. The first data of a direction that is still too short
-- to tell is left alone and remembered; once a later segment completes a
-- header of ours, the record is put together from them.
local bound_port = 0
local function heuristic(tvb, pinfo, tree)
  if bound_port ~= 0 and (pinfo.src_port == bound_port or pinfo.dst_port == bound_port) then
    return false -- the port's own registration decodes it
  end
  local n = pinfo.number
  if plans[n] then return run_plan(plans[n], tvb, pinfo, tree) end
  local dir = direction_key(pinfo)
  local op = openings[dir]
  if not pinfo.visited and op and op.state == "own" then return gather(op, dir, tvb, pinfo, tree) end
  local conv = conversation_key(pinfo)
  if claimed[conv] and n >= claimed[conv] then
    dissect_ours(tvb, pinfo, tree)
    return true
  end
  if pinfo.visited then return false end
  local head = tvb:raw(0, math.min(tvb:len(), MAX_OPENING + 1))
  if op and op.state == "open" then
    local verdict = judge(op.chunks[1] .. head, pinfo)
    if verdict == "no" then
      openings[dir] = {state = "plain"}
      return false
    elseif verdict == "maybe" then
      op.chunks[1] = op.chunks[1] .. head
      op.size = #op.chunks[1]
      return false
    end
    claimed[conv] = n
    op.state = "own"
    return gather(op, dir, tvb, pinfo, tree)
  end
  local verdict = judge(head, pinfo)
  if verdict == "ours" then
    -- A record starts here: the first data of the direction, or a capture
    -- that began in the middle of a connection.
    openings[dir] = {state = "done"}
    claimed[conv] = n
    dissect_ours(tvb, pinfo, tree)
    return true
  end
  if op == nil then
    openings[dir] = verdict == "maybe" and {state = "open", chunks = {head}, size = #head, first = n}
                    or {state = "plain"}
  end
  return false
end
proto:register_heuristic("tcp", heuristic)

function proto.init()
  conversations = {}
  claimed = {}
  openings = {}
  plans = {}
  lost = {}
end

function proto.prefs_changed()
  local tcp = DissectorTable.get("tcp.port")
  if bound_port ~= 0 then tcp:remove(bound_port, proto) end
  bound_port = proto.prefs.port
  if bound_port ~= 0 then tcp:add(bound_port, proto) end
end
