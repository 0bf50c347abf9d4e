// The control program tests use to steer a running simulator.
#pragma once

#include <cstdint>

#include "control_records.h"
#include "oncrpc/server.h"

namespace sim {

// Whether the control program answers (--control). Without it its calls
// are refused as those of an unknown program and its port look-ups
// answer 0: nothing of the state changes.
void enable_control(bool on);
bool control_enabled();

// Answers one call of the control program; false when its arguments could
// not be read whole, and the connection is to be closed.
bool answer_control(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h);

}  // namespace sim
