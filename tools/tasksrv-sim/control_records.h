// The simulator's control program: its numbers and the wire order of its
// records, written once for the simulator and for the test rigs that
// steer it. Header only, on the runtime's XDR items alone.
#pragma once

#include <cstdint>

#include "oncrpc/xdr.h"

namespace sim {

constexpr uint32_t kControlProgram = 300365;
constexpr uint32_t kControlVersion = 1;
// Procedures 1 to 3 act on the host whose address the request reached;
// 5 to 7 on the host they name (uint32 IPv4 address, 127.0.0.3 being
// 0x7F000003; 0 names every host), from any host's address.
enum ControlProcedure : uint32_t {
  kControlSetVersion = 1,     // int32 version word
  kControlSetFault = 2,       // FaultRequest
  kControlReset = 3,          // state and faults back to the start
  kControlOverlapReport = 4,  // replies OverlapReport
  kControlSetHostFault = 5,   // HostFaultRequest
  kControlSetHostMode = 6,    // HostModeRequest (all bits replaced)
  kControlResetHost = 7,      // uint32 address: as RESET for that host
};

enum HostMode : uint32_t {
  kHostDown = 1,           // nothing listens on the address: connections refused
  kHostUnregistered = 2,   // port look-ups for the admin program answer 0
  kHostRefuseCallers = 4,  // every request with credentials refused (-129, -119)
};

// kind: 0 none, 1 drop, 2 delay, 3 garbage, 4 oversize.
struct FaultRequest {
  uint32_t procedure;
  int32_t kind;
  int32_t milliseconds;
};

struct HostFaultRequest {
  uint32_t address;
  FaultRequest fault;
};

struct HostModeRequest {
  uint32_t address;
  uint32_t mode;
};

// Since the last report: the most admin requests of one peer address in
// service at once, and how many admin requests were served.
struct OverlapReport {
  int32_t peak;
  int32_t served;
};

inline int xdr_fault_request(oncrpc::XdrStream* xs, void* p) {
  auto* f = static_cast<FaultRequest*>(p);
  return oncrpc::xdr_uint32(xs, &f->procedure) && oncrpc::xdr_int32(xs, &f->kind) &&
         oncrpc::xdr_int32(xs, &f->milliseconds);
}

inline int xdr_host_fault_request(oncrpc::XdrStream* xs, void* p) {
  auto* r = static_cast<HostFaultRequest*>(p);
  return oncrpc::xdr_uint32(xs, &r->address) && xdr_fault_request(xs, &r->fault);
}

inline int xdr_host_mode_request(oncrpc::XdrStream* xs, void* p) {
  auto* r = static_cast<HostModeRequest*>(p);
  return oncrpc::xdr_uint32(xs, &r->address) && oncrpc::xdr_uint32(xs, &r->mode);
}

inline int xdr_overlap_report(oncrpc::XdrStream* xs, void* p) {
  auto* r = static_cast<OverlapReport*>(p);
  return oncrpc::xdr_int32(xs, &r->peak) && oncrpc::xdr_int32(xs, &r->served);
}

}  // namespace sim
