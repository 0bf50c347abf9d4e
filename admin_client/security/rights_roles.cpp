// The rights and roles lists (procedures 28, 31, 34, 37) and the roles
// refresh (procedure 32). The Ex lists ask the older procedures of a
// server below version 2 and convert what they return.
#include <memory>

#include "core/frame.h"
#include "protocol/program.h"
#include "protocol/security_records.h"
#include "security/entry_lists.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

constexpr FrameVariant kRolesCall{false, 300, false, 0};
constexpr FrameVariant kRefreshCall{false, 300, true, TALVANE_ADMIN_E_REFRESH_UNSUPPORTED};
constexpr FrameVariant kRightsExCall{false, 0, true, 0};
constexpr FrameVariant kRolesExCall{false, 300, true, 0};

int32_t list(uint32_t procedure, const EntryKind& kind, int32_t* entryCount, void* entries,
             int32_t* totalCount, uint32_t* copied = nullptr) {
  ListRequest request{0, entryCount};
  return security::call_entry_list(procedure, xdr_as_proc<xdr_ListRequest>, &request, kind,
                                   entryCount, entries, totalCount, copied);
}

int32_t refresh_roles() {
  ReservedWordRequest request{0};
  return call_for_status(kProcRefreshRolesList, xdr_as_proc<xdr_ReservedWordRequest>, &request);
}

// The older list into a zero-filled scratch array of the caller's count,
// then converted. The scratch array is owned outside the guard.
template <class Short, class Long, class Widen>
int32_t older_list(uint32_t procedure, const EntryKind& kind, int32_t* entryCount, Long* entries,
                   int32_t* totalCount, std::unique_ptr<Short[]>& scratch, Widen widen) {
  if (entryCount != nullptr && *entryCount > 0)
    scratch.reset(new Short[static_cast<size_t>(*entryCount)]());
  uint32_t received = 0;
  int32_t result = list(procedure, kind, entryCount, scratch.get(), totalCount, &received);
  widen(result, entryCount, totalCount, received, scratch.get(), entries);
  return result;
}

}  // namespace

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteRightsList(const char* server, int32_t,
                                                          int32_t* entryCount, RightEntry* entries,
                                                          int32_t* totalCount) {
  return run_frame(server, kNoCredentials, [&](const CallContext&) {
    return list(kProcGetRightsList, kRightEntries, entryCount, entries, totalCount);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteRolesList(const char* server, int32_t,
                                                         int32_t* entryCount, RoleEntry* entries,
                                                         int32_t* totalCount) {
  return run_frame(server, kRolesCall, [&](const CallContext&) {
    return list(kProcGetRolesList, kRoleEntries, entryCount, entries, totalCount);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL RefreshRemoteRolesList(const char* server) {
  return run_frame(server, kRefreshCall, [&](const CallContext&) { return refresh_roles(); });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteRightsListEx(const char* server, int32_t,
                                                            int32_t* entryCount,
                                                            RightEntry* entries,
                                                            int32_t* totalCount) {
  std::unique_ptr<RightEntry[]> scratch;
  return run_frame(server, kRightsExCall, [&](const CallContext& c) {
    if (c.serverVersion >= kNewerServerVersion)
      return list(kProcGetRightsListEx, kRightEntries, entryCount, entries, totalCount);
    return older_list(kProcGetRightsList, kRightEntries, entryCount, entries, totalCount, scratch,
                      security::widen_rights);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL GetRemoteRolesListEx(const char* server, int32_t,
                                                           int32_t* entryCount,
                                                           RoleEntryEx* entries,
                                                           int32_t* totalCount) {
  std::unique_ptr<RoleEntry[]> scratch;
  return run_frame(server, kRolesExCall, [&](const CallContext& c) {
    if (c.serverVersion >= kNewerServerVersion)
      return list(kProcGetRolesListEx, kRoleEntriesEx, entryCount, entries, totalCount);
    return older_list(kProcGetRolesList, kRoleEntries, entryCount, entries, totalCount, scratch,
                      security::widen_roles);
  });
}
