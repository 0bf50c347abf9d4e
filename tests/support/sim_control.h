// Steering the simulator that with_sim.sh started for this test binary.
#pragma once

#include <cstdint>

namespace testsupport {

constexpr const char* kLoopback = "127.0.0.1";

// The simulator's port (TALVANE_SIM_PORT), or 0 when none runs.
uint16_t sim_port();

enum class SimFault : int32_t { kNone = 0, kDrop = 1, kDelay = 2 };

// Each returns true when the simulator took the request.
bool sim_set_version(int32_t word);
bool sim_set_fault(uint32_t procedure, SimFault fault, int32_t milliseconds = 0);
bool sim_reset();  // state, version and faults back to how it started
// Since the last report: the most admin requests from this host that the
// simulator had in service at once, and how many it served. Taking the
// report starts both afresh.
bool sim_overlap_report(int32_t* peak, int32_t* served);

}  // namespace testsupport
