// The reply faults tests ask for, by procedure, of the current host: set
// from the command line or the control program, read by the dispatcher
// (state lock held).
#pragma once

#include <cstdint>
#include <map>

namespace sim {

enum class FaultKind : int32_t {
  kNone = 0,
  kDrop = 1,      // read the request, never answer, hold the connection
  kDelay = 2,     // answer after `milliseconds`
  kGarbage = 3,   // answer SUCCESS with bytes no result decodes from
  kOversize = 4,  // send a text or list longer than the request's room
};

struct Fault {
  FaultKind kind = FaultKind::kNone;
  int32_t milliseconds = 0;
};

// Faults by procedure, set from the command line or the control program.
void set_fault(uint32_t procedure, Fault fault);
Fault fault_for(uint32_t procedure);
// The current host's faults.
std::map<uint32_t, Fault>& faults();

}  // namespace sim
