/*
 * Looks up and sets the current host's faults; kNone erases the entry, so a procedure without one
 * reads as kNone.
 */
#include "faults.h"

#include "host.h"

namespace sim {

std::map<uint32_t, Fault>& faults() { return current_host().faults; }

void set_fault(uint32_t procedure, Fault fault) {
  if (fault.kind == FaultKind::kNone) {
    faults().erase(procedure);
  } else {
    faults()[procedure] = fault;
  }
}

Fault fault_for(uint32_t procedure) {
  auto it = faults().find(procedure);
  return it == faults().end() ? Fault{} : it->second;
}

}  // namespace sim
