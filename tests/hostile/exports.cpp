/*
 * Builds the table of remote calls that the hostile tests run. An entry joins a procedure number,
 * a server version and a valid reply to a function that makes the call on memory from a
 * CallerMemory. Helpers cover the signatures that several exports share, and remote_exports()
 * writes out the rest in place. Reply and call belong together: the room given to a text or list
 * in the reply equals the buffer that the call allocates, so a change to one needs the same change
 * in the other.
 */
#include "exports.h"

#include <algorithm>
#include <string>

#include "protocol/procedures.h"
#include "talvane_admin.h"

namespace hostile {

namespace {
// Holds the caller's pointer, not a copy, so a string given to set_target() must outlive its use
// here. There is no lock: change it only while no export is running on another thread.
const char* target_host = "127.0.0.1";
}  // namespace

const char* target() { return target_host; }
void set_target(const char* host) { target_host = host; }

using namespace talvane;

namespace {

using M = CallerMemory;

// Texts a caller sends, NUL included.
std::string sent(const char* text) { return std::string(text) + '\0'; }
// The NUL counts: "batch" gives 6, the size of the block that m.bytes(sent("batch")) makes.
uint32_t length_of(const char* text) { return static_cast<uint32_t>(sent(text).size()); }

Result status_only() { return {word(0)}; }
Result value_reply(int32_t value) { return {word(0), optional(value)}; }

// status, entryCount, the entries, totalCount: one entry fewer than the room.
Result entry_list(const Bytes& entry, uint32_t room) {
  // With a room of 3, n is 2, and it serves as both entryCount and totalCount. A room of 0 would
  // wrap around in the unsigned subtraction, so the room must be at least 1.
  const int32_t n = static_cast<int32_t>(room - 1);
  return {word(0), optional(n), array(1, room, entry, room - 1), optional(n)};
}

// These are set up during static initialization, whose order between source files is not fixed, so
// remote_exports() must not be called from another file's static initializer.
const Bytes kRight = entry_wire("Bypass", 32, {2});
const Bytes kRole = entry_wire("Auditors", 32, {1, 7});
const Bytes kRoleEx = entry_wire("Auditors of the eastern region", 64, {1, 7});

// For exports that fill in two texts, each with an in/out size. The reply puts both lengths before
// the status, 6 for "DOMAIN" and 5 for "admin", while the caller offers 16 bytes for each.
Export account(const char* name, uint32_t procedure,
               int32_t (*fn)(const char*, int32_t, char*, int32_t*, char*, int32_t*)) {
  return {name,
          procedure,
          0,
          false,
          {optional(6), optional(5), word(0), text(0, 16, "DOMAIN"), text(1, 16, "admin")},
          [fn](M& m) {
            // Blocks are made in separate statements because integers() and contents() report them
            // in the order made, and the order in which function arguments are evaluated is
            // unspecified.
            char* domain = m.bytes(16);
            int32_t* domainSize = m.integer(16);
            char* user = m.bytes(16);
            int32_t* userSize = m.integer(16);
            return fn(target(), 0, domain, domainSize, user, userSize);
          }};
}

Export option_call(const char* name, uint32_t procedure,
                   int32_t (*fn)(const char*, int32_t, int32_t)) {
  // fn is captured by value, since the helper's parameters are gone by the time the entry is
  // called.
  return {name, procedure, 0, false, status_only(), [fn](M&) { return fn(target(), 0, 1); }};
}

// The caller's integer starts at 99, which none of the replies passed to this helper uses, so a
// value still at 99 shows that nothing was stored.
Export reading(const char* name, uint32_t procedure, int32_t value,
               int32_t (*fn)(const char*, int32_t, int32_t*)) {
  return {name,  procedure,          0,
          false, value_reply(value), [fn](M& m) { return fn(target(), 0, m.integer(99)); }};
}

// The name's block ends right at its NUL, and the length passed includes that NUL, so reading one
// byte further touches the guard.
Export named(const char* name, uint32_t procedure,
             int32_t (*fn)(const char*, int32_t, int32_t, int16_t, const char*, uint32_t)) {
  return {name, procedure, 0, false, status_only(), [fn](M& m) {
            return fn(target(), 0, 1, 2, m.bytes(sent("batch")), length_of("batch"));
          }};
}

// `room` bytes of list buffer; the valid list fills all but 7 of them.
Export task_list(const char* name, uint32_t procedure, bool withShortOption, uint32_t room = 24) {
  // The explicit length keeps the embedded NULs; without it the string would end after "task1".
  std::string list("task1\0task2\0", 12);
  if (room > 24) {
    list.clear();
    // The modulus keeps an item to at most 9 bytes, "task" with four digits and a NUL, so an
    // append made under this condition cannot overrun the room. For a room of 8192 the loop goes
    // on while the list is shorter than 8173 bytes and stops at 1032 names, 8178 bytes.
    for (uint32_t i = 0; list.size() + 12 < room - 7; ++i)
      list += "task" + std::to_string(i % 10000) + '\0';
  }
  // The length is taken from the finished list, so the size in the reply and the text that follows
  // it agree for either room.
  const int32_t size = static_cast<int32_t>(list.size());
  return {name,
          procedure,
          0,
          false,
          {optional(size), word(0), text(0, room, list)},
          [withShortOption, room](M& m) {
            char* buffer = m.bytes(room);
            int32_t* size = m.integer(static_cast<int32_t>(room));
            // The flag chooses the export as well as the argument list: GetRemoteTaskList takes
            // one option more than GetRemoteSubSysList.
            return withShortOption ? GetRemoteTaskList(target(), 0, 1, 2, buffer, size)
                                   : GetRemoteSubSysList(target(), 0, 1, buffer, size);
          }};
}

// A definition: task name, command line, one extra text.
Export definition(const char* name, uint32_t procedure) {
  // One helper serves four exports with different argument lists, and the captured procedure
  // number decides which is called. The three text blocks are made in every case, so the caller
  // memory looks alike even for RemoveRemoteTask, which is passed only the task name.
  return {name, procedure, 0, false, status_only(), [procedure](M& m) {
            char* task = m.bytes(sent("nightly"));
            char* command = m.bytes(sent("run.sh --all"));
            char* extra = m.bytes(sent("x"));
            const uint32_t tl = length_of("nightly"), cl = length_of("run.sh --all"),
                           el = length_of("x");
            switch (procedure) {
              case kProcStartTask:
                // The remaining optional texts are passed as null with length 0.
                return StartRemoteTask(target(), 0, 1, 2, task, tl, command, cl, extra, el, nullptr,
                                       0, nullptr, 0, nullptr, 0, nullptr, 0);
              case kProcAddTask:
                return AddRemoteTaskToList(target(), 0, 1, 2, -1, task, tl, command, cl, extra, el,
                                           nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
              case kProcRemoveTask:
                return RemoveRemoteTask(target(), 0, 1, task, tl);
              // Any procedure without a case of its own ends up in UpdateRemoteTask, so a new one
              // passed to this helper needs a case above.
              default:
                return UpdateRemoteTask(target(), 0, 1, 2, task, tl, command, cl, extra, el,
                                        nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
            }
          }};
}

// Entry is deduced from fn, so the caller's buffer always has the record type that the export
// takes. The entry bytes for the reply are passed separately, which lets an older server's short
// entries be paired with an export that fills the longer records.
template <class Entry>
Export list_export(const char* name, uint32_t procedure, int32_t version, const Bytes& entry,
                   int32_t (*fn)(const char*, int32_t, int32_t*, Entry*, int32_t*),
                   uint32_t room = 3) {
  return {name, procedure, version, false, entry_list(entry, room), [fn, room](M& m) {
            // On the way in the count is the room in entries, not bytes; the reply then carries
            // one fewer.
            int32_t* count = m.integer(static_cast<int32_t>(room));
            Entry* entries = m.records<Entry>(room);
            // A negative start cannot be mistaken for the total in the reply, which is room - 1.
            int32_t* total = m.integer(-5);
            return fn(target(), 0, count, entries, total);
          }};
}

// For exports that send a list. The two entries differ in name and values, (0, 0) for Role0 and
// (1, 2) for Role1, so swapped or repeated entries can be told apart.
template <class Entry>
Export acl_write(const char* name, uint32_t procedure, int32_t version,
                 int32_t (*fn)(const char*, int32_t, int32_t, const Entry*)) {
  return {name, procedure, version, false, status_only(), [fn](M& m) {
            Entry* entries = m.records<Entry>(2);
            for (int i = 0; i < 2; ++i) {
              std::string n = "Role" + std::to_string(i);
              // The block arrives full of kFillByte and copy() adds no NUL, so the name is cleared
              // first. Otherwise "Role0" would run on into the fill bytes.
              std::fill(entries[i].name, entries[i].name + sizeof entries[i].name, '\0');
              n.copy(entries[i].name, n.size());
              entries[i].value1 = i;
              entries[i].value2 = 2 * i;
            }
            return fn(target(), 0, 2, entries);
          }};
}

// The reply is the version alone, with no status word before it, unlike the replies of the other
// helpers. These are also the only entries whose fourth field is true.
Export version_query(const char* name, int32_t (*fn)(const char*, int32_t, int32_t*)) {
  return {name, kProcServerVersion, 0,
          true, {optional(7)},      [fn](M& m) { return fn(target(), 0, m.integer(-9)); }};
}

}  // namespace

// Makes a new table on each call. The names are more than labels: the allocation test picks four
// entries by exact name for its run against localhost and expects to find all four, so a renamed
// entry must be renamed there too.
std::vector<Export> remote_exports() {
  std::vector<Export> e;
  e.push_back(
      version_query("GetRemoteTskServerRPCServerVersion", GetRemoteTskServerRPCServerVersion));
  e.push_back(
      version_query("GetRemoteTskServerRPCServerVersionEx", GetRemoteTskServerRPCServerVersionEx));

  // Service family.
  e.push_back(account("GetRemoteTalvaneSystemAccountFromRegistry", kProcGetSystemAccount,
                      GetRemoteTalvaneSystemAccountFromRegistry));
  e.push_back({"PutRemoteTalvaneSystemAccountToRegistry", kProcPutSystemAccount, 0, false,
               status_only(), [](M& m) {
                 // These names go without a NUL, in blocks of exactly 6 and 5 bytes that match the
                 // lengths passed. An export that looked for a terminator would read the guard.
                 char* domain = m.bytes("DOMAIN");
                 char* user = m.bytes("admin");
                 return PutRemoteTalvaneSystemAccountToRegistry(target(), 0, domain, 6, user, 5);
               }});
  e.push_back(
      account("GetRemoteTaskServerAccount", kProcGetTaskServerAccount, GetRemoteTaskServerAccount));
  e.push_back(option_call("StartRemoteTalvane", kProcStartTalvane, StartRemoteTalvane));
  e.push_back(option_call("StopRemoteTalvane", kProcStopTalvane, StopRemoteTalvane));
  e.push_back(option_call("StartRemoteTalvaneFromCluster", kProcStartTalvaneFromCluster,
                          StartRemoteTalvaneFromCluster));
  e.push_back(option_call("StopRemoteTalvaneFromCluster", kProcStopTalvaneFromCluster,
                          StopRemoteTalvaneFromCluster));
  e.push_back(reading("GetRemoteIsInFailoverCluster", kProcIsInFailoverCluster, 1,
                      GetRemoteIsInFailoverCluster));
  e.push_back(
      reading("CheckRemoteAllStatuses", kProcCheckAllStatuses, 0x0B, CheckRemoteAllStatuses));
  e.push_back(
      reading("CheckRemoteTalvaneStatus", kProcCheckTalvaneStatus, 3, CheckRemoteTalvaneStatus));
  e.push_back(reading("GetRemoteTalvaneState", kProcGetTalvaneState, 5, GetRemoteTalvaneState));
  e.push_back({"SetRemoteTalvaneState", kProcSetTalvaneState, 0, false, status_only(),
               [](M&) { return SetRemoteTalvaneState(target(), 0, 2); }});
  e.push_back({"GetGiveRemoteTaskServExclUse", kProcExclusiveUse, 0, false, value_reply(77),
               [](M& m) { return GetGiveRemoteTaskServExclUse(target(), 0, 1, m.integer(5)); }});

  // Task family.
  e.push_back(
      option_call("StopRemoteExternalTasks", kProcStopExternalTasks, StopRemoteExternalTasks));
  e.push_back(
      option_call("RequestRemotePrograms2Unmap", kProcProgramsUnmap, RequestRemotePrograms2Unmap));
  e.push_back(named("StopRemoteSubSystem", kProcStopSubSystem, StopRemoteSubSystem));
  e.push_back(named("StartRemoteTaskByName", kProcStartTaskByName, StartRemoteTaskByName));
  e.push_back(named("StopRemoteTaskByName", kProcStopTaskByName, StopRemoteTaskByName));
  e.push_back(task_list("GetRemoteTaskList", kProcGetTaskList, true));
  e.push_back(task_list("GetRemoteSubSysList", kProcGetSubSysList, false));
  // Long enough that the runtime reads it from the socket straight into
  // the caller's buffer.
  e.push_back(task_list("GetRemoteTaskList (long list)", kProcGetTaskList, true, 8192));
  e.push_back(definition("StartRemoteTask", kProcStartTask));
  e.push_back(definition("AddRemoteTaskToList", kProcAddTask));
  e.push_back(definition("RemoveRemoteTask", kProcRemoveTask));
  e.push_back(definition("UpdateRemoteTask", kProcUpdateTask));

  // Security family.
  e.push_back(
      {"GetRemoteDBPermis",
       kProcGetDBPermis,
       0,
       false,
       {word(0), optional(3), optional(4)},
       [](M& m) { return GetRemoteDBPermis(target(), 0, 1, m.integer(-3), m.integer(-4)); }});
  e.push_back({"GetRemoteDBVersion",
               kProcGetDBVersion,
               0,
               false,
               {optional(4), word(0), optional(8), optional(2), optional(1), text(0, 16, "8.21")},
               [](M& m) {
                 // Three different starting values make it visible if one integer is left alone or
                 // two are mixed up. The reply's first value, 4, is the length of "8.21".
                 int32_t* v1 = m.integer(11);
                 int32_t* v2 = m.integer(12);
                 int32_t* v3 = m.integer(13);
                 char* textBuffer = m.bytes(16);
                 int32_t* size = m.integer(16);
                 return GetRemoteDBVersion(target(), 0, v1, v2, v3, textBuffer, size);
               }});
  e.push_back({"GetRemoteAuditTrailConfiguration",
               kProcGetAuditTrail,
               0,
               false,
               {optional(4), optional(5), word(0), optional(1), optional(2), text(0, 16, "/log"),
                text(1, 16, "audit")},
               [](M& m) {
                 int32_t* value1 = m.integer(-1);
                 int32_t* value2 = m.integer(-2);
                 char* text1 = m.bytes(16);
                 int32_t* size1 = m.integer(16);
                 char* text2 = m.bytes(16);
                 int32_t* size2 = m.integer(16);
                 return GetRemoteAuditTrailConfiguration(target(), 0, value1, value2, text1, size1,
                                                         text2, size2);
               }});
  e.push_back({"SetRemoteAuditTrailConfiguration",
               kProcSetAuditTrail,
               0,
               false,
               {word(0), optional(4), text(1, 48, "done")},
               [](M& m) {
                 // The size is in/out: it offers 48 bytes, the same room as in the reply, which
                 // returns 4 for "done".
                 int32_t* size = m.integer(48);
                 char* textBuffer = m.bytes(48);
                 return SetRemoteAuditTrailConfiguration(target(), 0, 1, 2, size, textBuffer);
               }});
  e.push_back(reading("GetRemoteDBClockStatus", kProcGetDBClockStatus, 1, GetRemoteDBClockStatus));
  e.push_back({"GetRemoteBPCParameters",
               kProcGetBPCParameters,
               0,
               false,
               {optional(9), optional(8), word(0), text(0, 24, "workspace"), optional(9),
                text(1, 16, "20240101")},
               [](M& m) {
                 char* workspace = m.bytes(24);
                 int32_t* workspaceSize = m.integer(24);
                 char* date = m.bytes(16);
                 int32_t* dateSize = m.integer(16);
                 return GetRemoteBPCParameters(target(), 0, workspace, workspaceSize, date,
                                               dateSize);
               }});
  e.push_back({"SetRemoteBPCParameters", kProcSetBPCParameters, 0, false, status_only(), [](M& m) {
                 // As with the account names, there is no NUL, and the length of 4 covers the
                 // whole block.
                 char* workspace = m.bytes("ws01");
                 char* date = m.bytes("2024");
                 return SetRemoteBPCParameters(target(), 0, workspace, 4, date, 4);
               }});
  e.push_back(
      list_export("GetRemoteRightsList", kProcGetRightsList, 0, kRight, GetRemoteRightsList));
  e.push_back(list_export("GetRemoteRolesList", kProcGetRolesList, 0, kRole, GetRemoteRolesList));
  // This export takes the server name and nothing else, so it uses no caller memory.
  e.push_back({"RefreshRemoteRolesList", kProcRefreshRolesList, 2, false, status_only(),
               [](M&) { return RefreshRemoteRolesList(target()); }});
  e.push_back(
      list_export("GetRemoteRightsListEx", kProcGetRightsListEx, 2, kRight, GetRemoteRightsListEx));
  // The same export as the entry before, now against version 1, where the call expected is the
  // older procedure. Rights entries use the same bytes on both paths, so only procedure and
  // version differ.
  e.push_back(list_export("GetRemoteRightsListEx (older server)", kProcGetRightsList, 1, kRight,
                          GetRemoteRightsListEx));
  e.push_back(
      list_export("GetRemoteRolesListEx", kProcGetRolesListEx, 2, kRoleEx, GetRemoteRolesListEx));
  // A room of 40 makes the reply carry 39 entries instead of the usual 2.
  e.push_back(list_export("GetRemoteRolesListEx (long list)", kProcGetRolesListEx, 2, kRoleEx,
                          GetRemoteRolesListEx, 40));
  // Here the entry changes along with the procedure: the reply holds kRole, with its 32-unit name,
  // while the caller's buffer still consists of the longer records that GetRemoteRolesListEx
  // fills.
  e.push_back(list_export("GetRemoteRolesListEx (older server)", kProcGetRolesList, 1, kRole,
                          GetRemoteRolesListEx));
  e.push_back(
      list_export("GetRemoteDatabaseACL", kProcGetDatabaseACL, 0, kRole, GetRemoteDatabaseACL));
  e.push_back(acl_write("SetRemoteDatabaseACL", kProcSetDatabaseACL, 0, SetRemoteDatabaseACL));
  e.push_back(list_export("GetRemoteDatabaseACLEx", kProcGetDatabaseACLEx, 2, kRoleEx,
                          GetRemoteDatabaseACLEx));
  e.push_back(list_export("GetRemoteDatabaseACLEx (older server)", kProcGetDatabaseACL, 1, kRole,
                          GetRemoteDatabaseACLEx));
  e.push_back(
      acl_write("SetRemoteDatabaseACLEx", kProcSetDatabaseACLEx, 2, SetRemoteDatabaseACLEx));
  // On this path the export converts the caller's 64-byte names into temporary 32-byte ones before
  // sending, which adds allocations for the sweep to fail.
  e.push_back(acl_write("SetRemoteDatabaseACLEx (older server)", kProcSetDatabaseACL, 1,
                        SetRemoteDatabaseACLEx));
  return e;
}

}  // namespace hostile
