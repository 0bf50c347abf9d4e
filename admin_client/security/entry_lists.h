// What the rights, roles and access control list calls share: the call
// routine of a list procedure with its copy-out, and the conversions
// between 32-byte and 64-byte role names for servers below version 2.
#pragma once

#include <cstdint>

#include "core/frame.h"
#include "protocol/security_records.h"
#include "talvane_admin.h"

namespace talvane::security {

// The call routine of a list procedure (28, 31, 34, 37, 29, 35): sends
// `args`, then copies the reply's entryCount, entries and totalCount to
// the caller where the caller's pointer and the reply's item are both
// there, wipes the reply's array and releases the reply. The decode keeps
// the array within the caller's *entryCount. *copied (when given) receives
// the number of entries copied. Returns the reply's status or the retry
// verdict's code.
int32_t call_entry_list(uint32_t procedure, XdrProc encodeArgs, void* args, const EntryKind& kind,
                        int32_t* entryCount, void* entries, int32_t* totalCount, uint32_t* copied);

// The older list of a server below version 2 into the caller's records:
// after a result of 0, and when the stored totalCount is neither above the
// stored entryCount nor above the entries actually received, the first
// totalCount names are copied as strncpy with a limit of 32 does and cut
// by a NUL at byte 31, with the integers. Bytes 32 to 63 of a long name
// are left as they were. Otherwise nothing is converted.
void widen_rights(int32_t result, const int32_t* entryCount, const int32_t* totalCount,
                  uint32_t received, const RightEntry* from, RightEntry* to);
void widen_roles(int32_t result, const int32_t* entryCount, const int32_t* totalCount,
                 uint32_t received, const RoleEntry* from, RoleEntryEx* to);

// The caller's long entries into zero-filled 32-byte ones; false when a
// name (the bytes before its NUL, at most 64) has 32 characters or more.
bool narrow_roles(const RoleEntryEx* from, uint32_t count, RoleEntry* to);

// A request that cannot be encoded: a negative count or length, or no
// bytes behind a positive one.
inline bool unsendable(int32_t count, const void* data) {
  return count < 0 || (count > 0 && data == nullptr);
}

}  // namespace talvane::security
