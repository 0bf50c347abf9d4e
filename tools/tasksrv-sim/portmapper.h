// The portmapper's look-up (program 100000) on the simulator's own port.
#pragma once

#include <cstdint>

#include "oncrpc/server.h"

namespace sim {

// Answers NULL and GETPORT; other procedures get PROC_UNAVAIL.
void answer_portmapper(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h, uint16_t ownPort);

// A result of no bytes, for NULL procedures and control requests.
int xdr_nothing(oncrpc::XdrStream*, void*);

}  // namespace sim
