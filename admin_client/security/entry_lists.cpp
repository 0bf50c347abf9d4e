#include "security/entry_lists.h"

#include <cstring>

namespace talvane::security {

namespace {

constexpr size_t kShortName = 32;

// Overwrites with zero bytes in a way the compiler keeps even though the
// block is released right after.
void wipe(char* bytes, size_t size) {
  volatile char* p = bytes;
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

bool convertible(int32_t result, const int32_t* entryCount, const int32_t* totalCount,
                 uint32_t received) {
  if (result != TALVANE_ADMIN_OK || entryCount == nullptr || totalCount == nullptr) return false;
  return *totalCount <= *entryCount &&
         (*totalCount <= 0 || static_cast<uint32_t>(*totalCount) <= received);
}

// strncpy(to, from, 32) then to[31] = NUL.
void copy_short_name(char* to, const char* from) {
  size_t n = 0;
  while (n < kShortName && from[n] != '\0') {
    to[n] = from[n];
    ++n;
  }
  for (; n < kShortName; ++n) to[n] = '\0';
  to[kShortName - 1] = '\0';
}

}  // namespace

int32_t call_entry_list(uint32_t procedure, XdrProc encodeArgs, void* args, const EntryKind& kind,
                        int32_t* entryCount, void* entries, int32_t* totalCount, uint32_t* copied) {
  if (copied != nullptr) *copied = 0;
  EntryListReply reply{};
  reply.kind = &kind;
  reply.room = room_of(entryCount);
  // The entries decode straight into the caller's array: the decode holds
  // the array to the reply's count item and that item to the caller's
  // count, so nothing lands past the caller's room and no copy is made.
  if (entries != nullptr) {
    reply.entries = static_cast<char*>(entries);
    reply.intoCaller = true;
  }
  int32_t code = 0;
  if (!call_procedure(procedure, encodeArgs, args, xdr_as_proc<xdr_EntryListReply>, &reply, &code))
    return code;
  copy_present(entryCount, reply.entryCount);
  if (reply.intoCaller && copied != nullptr) *copied = reply.entriesLength;
  copy_present(totalCount, reply.totalCount);
  int32_t status = reply.status;
  // Entries the caller gave no array for were decoded into the runtime's
  // memory: no copy of them outlives the call.
  if (!reply.intoCaller && reply.entries != nullptr)
    wipe(reply.entries, size_t{reply.entriesLength} * kind.size);
  talvane_admin_free_result(nullptr, xdr_as_proc<xdr_EntryListReply>, &reply);
  return status;
}

void widen_rights(int32_t result, const int32_t* entryCount, const int32_t* totalCount,
                  uint32_t received, const RightEntry* from, RightEntry* to) {
  if (!convertible(result, entryCount, totalCount, received) || to == nullptr) return;
  for (int32_t i = 0; i < *totalCount; ++i) {
    copy_short_name(to[i].name, from[i].name);
    to[i].value = from[i].value;
  }
}

void widen_roles(int32_t result, const int32_t* entryCount, const int32_t* totalCount,
                 uint32_t received, const RoleEntry* from, RoleEntryEx* to) {
  if (!convertible(result, entryCount, totalCount, received) || to == nullptr) return;
  for (int32_t i = 0; i < *totalCount; ++i) {
    copy_short_name(to[i].name, from[i].name);
    to[i].value1 = from[i].value1;
    to[i].value2 = from[i].value2;
  }
}

bool narrow_roles(const RoleEntryEx* from, uint32_t count, RoleEntry* to) {
  for (uint32_t i = 0; i < count; ++i) {
    size_t length = 0;
    while (length < sizeof from[i].name && from[i].name[length] != '\0') ++length;
    if (length >= kShortName) return false;
    std::memcpy(to[i].name, from[i].name, length);
    to[i].name[length] = '\0';
    to[i].value1 = from[i].value1;
    to[i].value2 = from[i].value2;
  }
  return true;
}

}  // namespace talvane::security
