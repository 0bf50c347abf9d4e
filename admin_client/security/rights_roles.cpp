// The rights and roles lists (procedures 28, 31, 34, 37) and the roles
// refresh (procedure 32). The Ex lists ask the older procedures of a
// server below version 2 and convert what they return.
#include "core/call.h"
#include "protocol/program.h"
#include "protocol/security_records.h"
#include "security/entry_lists.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// The request of every rights and roles list: the caller's room.
int32_t list(uint32_t procedure, const EntryKind& kind, int32_t* entryCount, void* entries,
             int32_t* totalCount, security::EntryCopy copy) {
  // The first field is a plain 0 where the access control list queries put the caller's
  // credentials, so this routine takes no CallContext and the lambdas that use it need none.
  ListRequest request{0, entryCount};
  return security::call_entry_list<xdr_ListRequest>(procedure, &request, kind, entryCount, entries,
                                                    totalCount, copy);
}

// The reply holds nothing to hand back but its status, so there is no copy step.
int32_t refresh_roles() {
  ReservedWordRequest request{0};
  return call_for_status<xdr_ReservedWordRequest>(kProcRefreshRolesList, &request);
}

}  // namespace

// The kind, the same_entries argument and the type of `entries` must all name the same record.
// They meet through a void pointer, and a mismatch would compile but copy the wrong number of
// bytes per entry.
extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteRightsList(const char* server, int32_t,
                                                          int32_t* entryCount, RightEntry* entries,
                                                          int32_t* totalCount) {
  return run_frame(server, frame_of(kProcGetRightsList), [&](const CallContext&) {
    return list(kProcGetRightsList, kRightEntries, entryCount, entries, totalCount,
                security::same_entries<kRightEntries>);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteRolesList(const char* server, int32_t,
                                                         int32_t* entryCount, RoleEntry* entries,
                                                         int32_t* totalCount) {
  return run_frame(server, frame_of(kProcGetRolesList), [&](const CallContext&) {
    return list(kProcGetRolesList, kRoleEntries, entryCount, entries, totalCount,
                security::same_entries<kRoleEntries>);
  });
}

// There is no older procedure to fall back on, so the frame is given its own code for this case
// and the lambda does not look at the version. The Ex lists below handle both versions themselves.
extern "C" int32_t TALVANE_ADMIN_CALL RefreshRemoteRolesList(const char* server) {
  return run_frame(server,
                   gated_frame_of(kProcRefreshRolesList, TALVANE_ADMIN_E_REFRESH_UNSUPPORTED),
                   [&](const CallContext&) { return refresh_roles(); });
}

// Both branches receive RightEntry records, so the kind stays the same and the procedure and copy
// step differ.
extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteRightsListEx(const char* server, int32_t,
                                                            int32_t* entryCount,
                                                            RightEntry* entries,
                                                            int32_t* totalCount) {
  return run_frame(server, gated_frame_of(kProcGetRightsListEx), [&](const CallContext& c) {
    if (c.serverVersion >= kNewerServerVersion)
      return list(kProcGetRightsListEx, kRightEntries, entryCount, entries, totalCount,
                  security::same_entries<kRightEntries>);
    // On this path a list that does not fit is not delivered in part. If the reply says entryCount
    // 10 and totalCount 25, both numbers reach the caller but older_rights leaves `entries`
    // untouched. The newer path copies whatever entries were received.
    return list(kProcGetRightsList, kRightEntries, entryCount, entries, totalCount,
                security::older_rights);
  });
}

// The caller's array is RoleEntryEx in both cases, and *entryCount gives its room in entries, not
// bytes. The same number therefore bounds the reply correctly whether the records that arrive are
// the short or the long ones.
extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteRolesListEx(const char* server, int32_t,
                                                           int32_t* entryCount,
                                                           RoleEntryEx* entries,
                                                           int32_t* totalCount) {
  return run_frame(server, gated_frame_of(kProcGetRolesListEx), [&](const CallContext& c) {
    if (c.serverVersion >= kNewerServerVersion)
      return list(kProcGetRolesListEx, kRoleEntriesEx, entryCount, entries, totalCount,
                  security::same_entries<kRoleEntriesEx>);
    // older_roles is required here. same_entries would copy the short records back to back into an
    // array of longer ones, so every entry after the first would start at the wrong place.
    return list(kProcGetRolesList, kRoleEntries, entryCount, entries, totalCount,
                security::older_roles);
  });
}
