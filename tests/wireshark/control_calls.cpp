// Calls each procedure of the simulator's control program once, for a
// capture of them: SET_VERSION 2, SET_FAULT (procedure 12, delay, 5 ms),
// OVERLAP_REPORT, SET_HOST_FAULT (127.0.0.1, procedure 12, none),
// SET_HOST_MODE (127.0.0.1, no mode bits), RESET_HOST (every host), RESET.
// The simulator is the one at TALVANE_SIM_PORT, found through
// ONCRPC_PMAP_PORT. Prints the report as {"peak": N, "served": N}.
#include <cstdio>

#include "control_records.h"
#include "oncrpc/client.h"
#include "protocol/procedures.h"
#include "sim_control.h"

namespace {

constexpr uint32_t kLocalHost = 0x7F000001;

// One call of SET_HOST_FAULT, SET_HOST_MODE or RESET_HOST, which the test
// support does not make.
bool host_call(uint32_t procedure, oncrpc::XdrProc encode, void* args) {
  oncrpc::Client* c = oncrpc::client_create(testsupport::kLoopback, sim::kControlProgram,
                                            sim::kControlVersion, "tcp");
  if (c == nullptr) return false;
  oncrpc::CallStatus s = oncrpc::client_call(
      c, procedure, encode, args, [](oncrpc::XdrStream*, void*) { return 1; }, nullptr, 10, 0);
  oncrpc::client_destroy(c);
  return s == oncrpc::kCallSuccess;
}

int xdr_address(oncrpc::XdrStream* xs, void* p) {
  return oncrpc::xdr_uint32(xs, static_cast<uint32_t*>(p));
}

}  // namespace

int main() {
  int32_t peak = 0;
  int32_t served = 0;
  sim::HostFaultRequest fault{
      kLocalHost,
      {talvane::kProcGetSubSysList, static_cast<int32_t>(testsupport::SimFault::kNone), 0}};
  sim::HostModeRequest mode{kLocalHost, 0};
  uint32_t everyHost = 0;
  if (testsupport::sim_port() == 0 || !testsupport::sim_set_version(2) ||
      !testsupport::sim_set_fault(talvane::kProcGetSubSysList, testsupport::SimFault::kDelay, 5) ||
      !testsupport::sim_overlap_report(&peak, &served) ||
      !host_call(sim::kControlSetHostFault, sim::xdr_host_fault_request, &fault) ||
      !host_call(sim::kControlSetHostMode, sim::xdr_host_mode_request, &mode) ||
      !host_call(sim::kControlResetHost, xdr_address, &everyHost) || !testsupport::sim_reset()) {
    std::fprintf(stderr, "the simulator's control program did not answer\n");
    return 1;
  }
  std::printf("{\"peak\": %d, \"served\": %d}\n", peak, served);
  return 0;
}
