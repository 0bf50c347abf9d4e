// The database access control list (procedures 29, 30, 35, 36). The Ex
// exports use the 32-byte procedures of a server below version 2 and
// convert the names both ways.
#include <cstring>

#include "core/call.h"
#include "protocol/program.h"
#include "protocol/security_records.h"
#include "security/entry_lists.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// `kind` describes the entries as they arrive, while `copy` knows the type behind `entries`.
// Because `entries` is a void pointer, the compiler cannot check that the two fit together, so
// each export must pass a matching set of procedure, kind and copy.
int32_t get_acl(const CallContext& context, uint32_t procedure, const EntryKind& kind,
                int32_t* entryCount, void* entries, int32_t* totalCount, security::EntryCopy copy) {
  // The pointer in the query is also the one call_entry_list takes the room from. That room is
  // worked out before the call, so storing the reply's count in *entryCount afterwards does not
  // change the bound used for decoding.
  AclQuery request{context.caller(), entryCount};
  return security::call_entry_list<xdr_AclQuery>(procedure, &request, kind, entryCount, entries,
                                                 totalCount, copy);
}

// entryCount counts entries, not bytes, and `kind` must describe the layout that `entries` really
// has, since the pointer carries no type. The callers have already refused negative counts and
// missing arrays.
int32_t set_acl(const CallContext& context, uint32_t procedure, const EntryKind& kind,
                int32_t entryCount, const void* entries) {
  AclUpdate request{context.caller(), entryCount, request_text(entries), &kind};
  return call_for_status<xdr_AclUpdate>(procedure, &request);
}

}  // namespace

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteDatabaseACL(const char* server, int32_t,
                                                           int32_t* entryCount, RoleEntry* entries,
                                                           int32_t* totalCount) {
  return run_frame(server, frame_of(kProcGetDatabaseACL), [&](const CallContext& c) {
    return get_acl(c, kProcGetDatabaseACL, kRoleEntries, entryCount, entries, totalCount,
                   security::same_entries<kRoleEntries>);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL SetRemoteDatabaseACL(const char* server, int32_t,
                                                           int32_t entryCount,
                                                           const RoleEntry* entries) {
  // This runs before run_frame, so a bad count costs no connection. A count of 0 passes even with
  // a null array and sends an empty list.
  if (security::unsendable(entryCount, entries)) return TALVANE_ADMIN_E_ENCODE;
  return run_frame(server, frame_of(kProcSetDatabaseACL), [&](const CallContext& c) {
    return set_acl(c, kProcSetDatabaseACL, kRoleEntries, entryCount, entries);
  });
}

// The caller always passes RoleEntryEx records, whichever procedure answers. The server version,
// known once the frame is running, decides whether they are filled directly or through a
// conversion.
extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteDatabaseACLEx(const char* server, int32_t,
                                                             int32_t* entryCount,
                                                             RoleEntryEx* entries,
                                                             int32_t* totalCount) {
  return run_frame(server, gated_frame_of(kProcGetDatabaseACLEx), [&](const CallContext& c) {
    if (c.serverVersion >= kNewerServerVersion)
      return get_acl(c, kProcGetDatabaseACLEx, kRoleEntriesEx, entryCount, entries, totalCount,
                     security::same_entries<kRoleEntriesEx>);
    // kRoleEntries is right here although `entries` points to RoleEntryEx: it describes the
    // 32-byte records the older procedure returns. They are decoded into call memory first, and
    // older_roles then writes them into the wider records one by one.
    return get_acl(c, kProcGetDatabaseACL, kRoleEntries, entryCount, entries, totalCount,
                   security::older_roles);
  });
}

// The version is not known until the frame runs, so the name length check cannot be made up front
// with the count check. A 40-character name is passed on to a newer server but gives the
// name-too-long code with an older one.
extern "C" int32_t TALVANE_ADMIN_CALL SetRemoteDatabaseACLEx(const char* server, int32_t,
                                                             int32_t entryCount,
                                                             const RoleEntryEx* entries) {
  if (security::unsendable(entryCount, entries)) return TALVANE_ADMIN_E_ENCODE;
  return run_frame(server, gated_frame_of(kProcSetDatabaseACLEx), [&](const CallContext& c) {
    if (c.serverVersion >= kNewerServerVersion)
      return set_acl(c, kProcSetDatabaseACLEx, kRoleEntriesEx, entryCount, entries);
    // Every name is checked before anything is sent; the 32-byte names are
    // zero-filled so no stale bytes go on the wire.
    auto* narrow =
        static_cast<RoleEntry*>(call_array(static_cast<uint32_t>(entryCount), sizeof(RoleEntry)));
    // narrow_roles writes a name's characters and one NUL, nothing behind them. For a 3-character
    // name it fills bytes 0 to 3, and bytes 4 to 31 are zero because of this fill.
    std::memset(narrow, 0, size_t{static_cast<uint32_t>(entryCount)} * sizeof(RoleEntry));
    // A failure may come after some entries were already converted. That partial array is simply
    // abandoned, so the server gets either the whole list or no request at all.
    if (!security::narrow_roles(entries, static_cast<uint32_t>(entryCount), narrow))
      return static_cast<int32_t>(TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG);
    return set_acl(c, kProcSetDatabaseACL, kRoleEntries, entryCount, narrow);
  });
}
