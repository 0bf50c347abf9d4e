// The control program tests use to steer a running simulator.
#pragma once

#include <cstdint>

#include "oncrpc/server.h"

namespace sim {

constexpr uint32_t kControlProgram = 300365;
constexpr uint32_t kControlVersion = 1;
enum ControlProcedure : uint32_t {
  kControlSetVersion = 1,  // int32 version word
  kControlSetFault = 2,    // uint32 procedure, int32 kind, int32 milliseconds
  kControlReset = 3,       // state and faults back to the start
  kControlOverlapReport = 4,  // replies int32 peak, int32 served (OverlapReport)
};

// Answers one call of the control program.
void answer_control(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h);

}  // namespace sim
