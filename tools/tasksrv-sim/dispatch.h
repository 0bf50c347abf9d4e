// Serving connections: the portmapper's look-up, the admin program and
// the control program, one thread a connection.
#pragma once

#include <atomic>
#include <cstdint>

#include "oncrpc/server.h"

namespace sim {

// Serves one accepted connection until the peer closes it or `stop` is set.
void serve_connection(intptr_t socket, uint16_t ownPort, const std::atomic<bool>& stop);

}  // namespace sim
