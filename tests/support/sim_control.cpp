#include "sim_control.h"

#include <cstdlib>

#include "oncrpc/client.h"
#include "oncrpc/xdr.h"

namespace testsupport {
namespace {

constexpr uint32_t kControlProgram = 300365;
constexpr uint32_t kControlVersion = 1;

struct FaultArgs {
  uint32_t procedure;
  int32_t kind;
  int32_t milliseconds;
};

int xdr_nothing(oncrpc::XdrStream*, void*) { return 1; }
int xdr_word(oncrpc::XdrStream* xs, void* p) {
  return oncrpc::xdr_int32(xs, static_cast<int32_t*>(p));
}
int xdr_fault(oncrpc::XdrStream* xs, void* p) {
  auto* f = static_cast<FaultArgs*>(p);
  return oncrpc::xdr_uint32(xs, &f->procedure) && oncrpc::xdr_int32(xs, &f->kind) &&
         oncrpc::xdr_int32(xs, &f->milliseconds);
}

struct OverlapReport {
  int32_t peak;
  int32_t served;
};

int xdr_overlap_report(oncrpc::XdrStream* xs, void* p) {
  auto* r = static_cast<OverlapReport*>(p);
  return oncrpc::xdr_int32(xs, &r->peak) && oncrpc::xdr_int32(xs, &r->served);
}

bool control(uint32_t procedure, oncrpc::XdrProc encode, void* args,
             oncrpc::XdrProc decode = xdr_nothing, void* result = nullptr) {
  oncrpc::layer_init(0);
  oncrpc::Client* c = oncrpc::client_create(kLoopback, kControlProgram, kControlVersion, "tcp");
  if (c == nullptr) return false;
  oncrpc::CallStatus s = oncrpc::client_call(c, procedure, encode, args, decode, result, 10, 0);
  oncrpc::client_destroy(c);
  return s == oncrpc::kCallSuccess;
}

}  // namespace

uint16_t sim_port() {
  const char* v = std::getenv("TALVANE_SIM_PORT");
  return v == nullptr ? 0 : static_cast<uint16_t>(std::atoi(v));
}

bool sim_set_version(int32_t word) { return control(1, xdr_word, &word); }

bool sim_set_fault(uint32_t procedure, SimFault fault, int32_t milliseconds) {
  FaultArgs args{procedure, static_cast<int32_t>(fault), milliseconds};
  return control(2, xdr_fault, &args);
}

bool sim_reset() { return control(3, xdr_nothing, nullptr); }

bool sim_overlap_report(int32_t* peak, int32_t* served) {
  OverlapReport report{0, 0};
  if (!control(4, xdr_nothing, nullptr, xdr_overlap_report, &report)) return false;
  *peak = report.peak;
  *served = report.served;
  return true;
}

}  // namespace testsupport
