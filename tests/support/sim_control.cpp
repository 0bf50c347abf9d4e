/*
 * Turns each steering request into a single RPC to the simulator's control program over loopback
 * TCP, with a client made for that call and destroyed after it. The caller supplies the encoder
 * and decoder, and a failed connection or call comes back as false.
 */
#include "sim_control.h"

#include <cstdlib>

#include "control_records.h"
#include "oncrpc/client.h"
#include "oncrpc/xdr.h"

namespace testsupport {
namespace {

// Reports success without moving any bytes, which serves for empty arguments and empty results
// alike.
int xdr_nothing(oncrpc::XdrStream*, void*) { return 1; }
int xdr_word(oncrpc::XdrStream* xs, void* p) {
  return oncrpc::xdr_int32(xs, static_cast<int32_t*>(p));
}

bool control(uint32_t procedure, oncrpc::XdrProc encode, void* args,
             oncrpc::XdrProc decode = xdr_nothing, void* result = nullptr) {
  oncrpc::layer_init(0);
  oncrpc::Client* c =
      oncrpc::client_create(kLoopback, sim::kControlProgram, sim::kControlVersion, "tcp");
  if (c == nullptr) return false;
  oncrpc::CallStatus s = oncrpc::client_call(c, procedure, encode, args, decode, result, 10, 0);
  oncrpc::client_destroy(c);
  return s == oncrpc::kCallSuccess;
}

}  // namespace

uint16_t sim_port() {
  const char* v = std::getenv("TALVANE_SIM_PORT");
  // Text that does not begin with a number also gives 0, the same as an unset variable.
  return v == nullptr ? 0 : static_cast<uint16_t>(std::atoi(v));
}

bool sim_set_version(int32_t word) { return control(sim::kControlSetVersion, xdr_word, &word); }

bool sim_set_fault(uint32_t procedure, SimFault fault, int32_t milliseconds) {
  sim::FaultRequest args{procedure, static_cast<int32_t>(fault), milliseconds};
  return control(sim::kControlSetFault, sim::xdr_fault_request, &args);
}

bool sim_reset() { return control(sim::kControlReset, xdr_nothing, nullptr); }

bool sim_overlap_report(int32_t* peak, int32_t* served) {
  // Decoded into a local first, so the caller's values stay as they were when the call fails.
  sim::OverlapReport report{0, 0};
  if (!control(sim::kControlOverlapReport, xdr_nothing, nullptr, sim::xdr_overlap_report, &report))
    return false;
  *peak = report.peak;
  *served = report.served;
  return true;
}

}  // namespace testsupport
