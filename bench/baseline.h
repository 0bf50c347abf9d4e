// The client a user would write instead of the library: libtirpc's
// clnt_create, clnt_call and clnt_destroy for each operation, with the XDR
// routines rpcgen made from admin_baseline.x. The same procedures, the same
// bytes on the wire, the same copy-out as the library's exports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "harness.h"

namespace baseline {

// Each returns the reply's status, or -1 when the client could not be
// made or the call failed.
int32_t check_all_statuses(const char* host, const bench::CallerNames& names, int32_t* word);
// The list is decoded straight into `buffer`, as the library does.
int32_t task_list(const char* host, const bench::CallerNames& names, char* buffer, int32_t* size);
// Procedure 33 and then 37 on one connection, as the library's export
// does; the entries are copied into the caller's array.
int32_t roles_list_ex(const char* host, int32_t* entryCount, RoleEntryEx* entries,
                      int32_t* totalCount);

// Decodes the result record of procedure 37 from memory into `entries`
// (room for `room` of them); returns the entry count or -1.
int32_t decode_roles(const uint8_t* bytes, size_t size, RoleEntryEx* entries, uint32_t room);

}  // namespace baseline
