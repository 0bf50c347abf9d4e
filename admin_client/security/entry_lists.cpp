/*
 * Converts list entries between the layout older servers use and the one callers hold. For
 * replies, older_rights and older_roles act as the copy step of a list call: convertible judges
 * the counts, then names and integers are copied entry by entry. For requests, narrow_roles goes
 * the other way and stops at the first name that does not fit. The functions keep no state and
 * allocate nothing, so both arrays must be provided by the caller.
 */
#include "security/entry_lists.h"

#include <cstring>

namespace talvane::security {

namespace {

constexpr size_t kShortName = 32;

// Guards the loops below against reading past the received entries. With totalCount 5, entryCount
// 8 and 3 received it returns false, since entries 3 and 4 do not exist. A zero or negative total
// passes, but the loops then run no rounds.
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
  // A source without a NUL in its first 32 bytes fills the whole field, so this gives up the last
  // byte and leaves 31 characters.
  to[kShortName - 1] = '\0';
}

}  // namespace

void older_rights(int32_t status, const int32_t* entryCount, const int32_t* totalCount,
                  uint32_t received, const void* from, void* to) {
  if (!convertible(status, entryCount, totalCount, received)) return;
  const auto* shortEntries = static_cast<const RightEntry*>(from);
  auto* longEntries = static_cast<RightEntry*>(to);
  for (int32_t i = 0; i < *totalCount; ++i) {
    copy_short_name(longEntries[i].name, shortEntries[i].name);
    longEntries[i].value = shortEntries[i].value;
  }
}

void older_roles(int32_t status, const int32_t* entryCount, const int32_t* totalCount,
                 uint32_t received, const void* from, void* to) {
  if (!convertible(status, entryCount, totalCount, received)) return;
  const auto* shortEntries = static_cast<const RoleEntry*>(from);
  auto* longEntries = static_cast<RoleEntryEx*>(to);
  for (int32_t i = 0; i < *totalCount; ++i) {
    copy_short_name(longEntries[i].name, shortEntries[i].name);
    longEntries[i].value1 = shortEntries[i].value1;
    longEntries[i].value2 = shortEntries[i].value2;
  }
}

bool narrow_roles(const RoleEntryEx* from, uint32_t count, RoleEntry* to) {
  for (uint32_t i = 0; i < count; ++i) {
    size_t length = 0;
    while (length < sizeof from[i].name && from[i].name[length] != '\0') ++length;
    // 31 characters and the NUL fill the 32 bytes exactly, so 31 is the longest name accepted.
    if (length >= kShortName) return false;
    std::memcpy(to[i].name, from[i].name, length);
    to[i].name[length] = '\0';
    to[i].value1 = from[i].value1;
    to[i].value2 = from[i].value2;
  }
  return true;
}

}  // namespace talvane::security
