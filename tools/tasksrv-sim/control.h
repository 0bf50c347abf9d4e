// The control program tests use to steer a running simulator.
#pragma once

#include <cstdint>

#include "control_records.h"
#include "oncrpc/server.h"

namespace sim {

// Answers one call of the control program.
void answer_control(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h);

}  // namespace sim
