// The floor: what any client of this program must do for one export, with
// nothing else. Two exchanges on loopback, each a blocking connect, one
// write of a prepared request record, reads until the reply record is
// whole, close: the portmapper's GETPORT, then the call itself at the port
// it gave.
#pragma once

#include <cstdint>
#include <vector>

#include "harness.h"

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

}  // namespace bare
