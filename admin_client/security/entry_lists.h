// What the rights, roles and access control list calls share: the call
// routine of a list procedure with its copy-out, and the conversions
// between 32-byte and 64-byte role names for servers below version 2.
#pragma once

#include <cstdint>

#include "core/call.h"
#include "protocol/security_records.h"
#include "talvane_admin.h"

namespace talvane::security {

// Where a list call's entries go once the whole reply decoded: `from`
// holds the `received` entries (call memory), `status` is the reply's and
// *entryCount, *totalCount hold what was copied out of it.
using EntryCopy = void (*)(int32_t status, const int32_t* entryCount, const int32_t* totalCount,
                           uint32_t received, const void* from, void* to);

// Copies the received entries as they are (of the kind `to` holds).
template <const EntryKind& Kind>
void same_entries(int32_t, const int32_t*, const int32_t*, uint32_t received, const void* from,
                  void* to) {
  copy_text(static_cast<char*>(to), static_cast<const char*>(from), received * Kind.size);
}

// The call routine of a list procedure (28, 31, 34, 37, 29, 35): sends
// `request`; the entries decode into call memory of as many entries as the
// reply's count item, which must not pass the caller's *entryCount. Only
// after the whole reply decoded, the reply's entryCount and totalCount go
// to the caller where the caller's pointer and the reply's item are both
// there, and then `copy` hands the entries to `entries` (when not null).
// Returns the reply's status or the code of the call's outcome.
template <auto RequestRoutine>
int32_t call_entry_list(uint32_t procedure,
                        typename XdrRecordOf<decltype(RequestRoutine)>::type* request,
                        const EntryKind& kind, int32_t* entryCount, void* entries,
                        int32_t* totalCount, EntryCopy copy) {
  const EntryListDecoding decoding{room_of(entryCount), reply_memory};
  return call_and_copy<RequestRoutine, xdr_EntryListReply>(
      procedure, request,
      [&](EntryListReply& r) {
        r.kind = &kind;
        r.decoding = &decoding;
      },
      [&](const EntryListReply& r) {
        copy_present(entryCount, r.entryCount);
        copy_present(totalCount, r.totalCount);
        if (entries != nullptr)
          copy(r.status, entryCount, totalCount, r.entriesLength, r.entries, entries);
      });
}

// The older list of a server below version 2 into the caller's records:
// when the status is 0 and the stored totalCount is neither above the
// stored entryCount nor above the entries actually received, the first
// totalCount names are copied as strncpy with a limit of 32 does and cut
// by a NUL at byte 31, with the integers. Bytes 32 to 63 of a long name
// are left as they were. Otherwise nothing is converted.
void older_rights(int32_t status, const int32_t* entryCount, const int32_t* totalCount,
                  uint32_t received, const void* from, void* to);
void older_roles(int32_t status, const int32_t* entryCount, const int32_t* totalCount,
                 uint32_t received, const void* from, void* to);

// The caller's long entries into zero-filled 32-byte ones; false when a
// name (the bytes before its NUL, at most 64) has 32 characters or more.
bool narrow_roles(const RoleEntryEx* from, uint32_t count, RoleEntry* to);

// A request that cannot be encoded: a negative count or length, or no
// bytes behind a positive one.
inline bool unsendable(int32_t count, const void* data) {
  return count < 0 || (count > 0 && data == nullptr);
}

}  // namespace talvane::security
