// The floor: what any client of this program must do for one export, with
// nothing else. On loopback, each exchange a blocking connect, one write of
// a prepared request record, reads until the reply record is whole, close:
// the portmapper's GETPORT, then the call itself at the port it gave. For
// the long roles list the same exchanges as the export's (GETPORT, then
// procedures 33 and 37 on one connection), the reply streamed through one
// 64 KiB buffer and each entry turned into the caller's record by one
// plain loop.
#pragma once

#include <cstdint>
#include <vector>

#include "harness.h"
#include "oncrpc/big_endian.h"
#include "roles.h"
#include "talvane_admin.h"

namespace bare {

struct Requests {
  std::vector<uint8_t> getPort;      // PMAPPROC_GETPORT for the admin program over TCP
  std::vector<uint8_t> checkStatus;  // procedure 7 with the caller's names
};
Requests prepare(const bench::CallerNames& names);

// The look-up at `portmapperPort`, then procedure 7 at the port it named.
// Returns false when either exchange failed; *word receives the status
// word's last four bytes.
bool check_all_statuses(const Requests& requests, uint16_t portmapperPort, int32_t* word);

struct RolesRequests {
  std::vector<uint8_t> getPort;
  std::vector<uint8_t> serverVersion;  // procedure 33
  std::vector<uint8_t> rolesListEx;    // procedure 37 for a caller's room of `room` entries
};
RolesRequests prepare_roles(uint32_t room);

using bench::kRoleEntryExWire;
using bench::role_from_wire;

// The look-up at `portmapperPort`, then procedures 33 and 37 at the port it
// named; the entries go straight into `entries` (room of `room`). Returns
// false when an exchange failed or the reply is not one whole list of at
// most `room` entries; *count and *total receive the reply's.
bool roles_list_ex(const RolesRequests& requests, uint16_t portmapperPort, RoleEntryEx* entries,
                   uint32_t room, int32_t* count, int32_t* total);

}  // namespace bare
