// Counting admin requests in service by peer address, for the control
// program's OVERLAP_REPORT.
#pragma once

#include <cstdint>
#include <string>

#include "control_records.h"

namespace sim {

// One admin request in service, counted against its peer's address from
// its arrival until just before its reply is written: a client's next
// request, sent after that reply, never counts as overlapping it. end()
// may be called more than once; the destructor calls it too.
class InFlight {
 public:
  explicit InFlight(std::string peer);
  ~InFlight() { end(); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  void end();

 private:
  std::string peer_;
  bool open_ = true;
};

// The report of the control program (control_records.h); taking it
// starts both counts afresh.
OverlapReport take_overlap_report();

}  // namespace sim
