#include "roles.h"

#include <cstdio>

#include "oncrpc/xdr.h"
#include "protocol/security_records.h"

namespace bench {

std::vector<RoleEntryEx> make_roles(uint32_t count) {
  std::vector<RoleEntryEx> entries(count, RoleEntryEx{});
  for (uint32_t i = 0; i < count; ++i) {
    RoleEntryEx& e = entries[i];
    // Names of differing lengths, NUL-padded as a server's fixed fields are.
    std::snprintf(e.name, sizeof e.name, "Role %05u %.*s", i, static_cast<int>(i % 48),
                  "Regional Operations Supervisors of the Night Shift");
    e.value1 = static_cast<int32_t>(i);
    e.value2 = static_cast<int32_t>(i * 7u + 1u);
  }
  return entries;
}

std::vector<uint8_t> roles_reply(const std::vector<RoleEntryEx>& entries) {
  uint32_t count = static_cast<uint32_t>(entries.size());
  int32_t entryCount = static_cast<int32_t>(count);
  int32_t totalCount = entryCount;
  talvane::EntryListReply reply{};
  reply.status = 0;
  reply.entryCount = &entryCount;
  reply.entriesLength = count;
  reply.entries = reinterpret_cast<char*>(const_cast<RoleEntryEx*>(entries.data()));
  reply.totalCount = &totalCount;
  reply.kind = &talvane::kRoleEntriesEx;
  oncrpc::XdrEncodeBuffer out;
  if (!talvane::xdr_EntryListReply(out.stream(), &reply) || out.failed()) return {};
  return std::vector<uint8_t>(out.bytes(), out.bytes() + out.size());
}

}  // namespace bench
