// Serving connections: the portmapper's look-up, the admin program and
// the control program, one thread a connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "oncrpc/server.h"

namespace sim {

// --peer-uid: connections of other users (or of none the kernel's table
// names) have every call but port look-ups denied. Set before serving.
void set_peer_uids(std::vector<uint32_t> uids);

// Serves one accepted connection until the peer closes it, `stop` is set,
// or no request has come for `idleMs` (a request must also arrive whole
// within that time).
void serve_connection(intptr_t socket, uint16_t ownPort, int idleMs, const std::atomic<bool>& stop);

}  // namespace sim
