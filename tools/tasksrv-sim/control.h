// The control program tests use to steer a running simulator.
#pragma once

#include <cstdint>

#include "oncrpc/server.h"

namespace sim {

constexpr uint32_t kControlProgram = 300365;
constexpr uint32_t kControlVersion = 1;
// Procedures 1 to 3 act on the host whose address the request reached;
// 5 to 7 on the host they name (uint32 IPv4 address, 127.0.0.3 being
// 0x7F000003; 0 names every host), from any host's address.
enum ControlProcedure : uint32_t {
  kControlSetVersion = 1,     // int32 version word
  kControlSetFault = 2,       // uint32 procedure, int32 kind, int32 milliseconds
  kControlReset = 3,          // state and faults back to the start
  kControlOverlapReport = 4,  // replies int32 peak, int32 served (OverlapReport)
  kControlSetHostFault = 5,   // uint32 address, then as SET_FAULT
  kControlSetHostMode = 6,    // uint32 address, uint32 HostMode bits (all replaced)
  kControlResetHost = 7,      // uint32 address: as RESET for that host
};

enum HostMode : uint32_t {
  kHostDown = 1,           // nothing listens on the address: connections refused
  kHostUnregistered = 2,   // port look-ups for the admin program answer 0
  kHostRefuseCallers = 4,  // every request with credentials refused (-129, -119)
};

// Answers one call of the control program.
void answer_control(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h);

}  // namespace sim
