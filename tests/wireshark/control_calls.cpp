// Calls each procedure of the simulator's control program once, for a
// capture of them: SET_VERSION 2, SET_FAULT (procedure 12, delay, 5 ms),
// OVERLAP_REPORT, RESET. The simulator is the one at TALVANE_SIM_PORT,
// found through ONCRPC_PMAP_PORT. Prints the report as
// {"peak": N, "served": N}.
#include <cstdio>

#include "sim_control.h"

int main() {
  int32_t peak = 0;
  int32_t served = 0;
  if (testsupport::sim_port() == 0 || !testsupport::sim_set_version(2) ||
      !testsupport::sim_set_fault(12, testsupport::SimFault::kDelay, 5) ||
      !testsupport::sim_overlap_report(&peak, &served) || !testsupport::sim_reset()) {
    std::fprintf(stderr, "the simulator's control program did not answer\n");
    return 1;
  }
  std::printf("{\"peak\": %d, \"served\": %d}\n", peak, served);
  return 0;
}
