/*
 * Counts requests into and out of a per-peer map under one mutex, and keeps the highest count a
 * single peer reached and a total for the report.
 */
#include "in_flight.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace sim {

namespace {
std::mutex in_flight_mutex;
std::map<std::string, int32_t> in_flight;  // by peer address
int32_t in_flight_peak = 0;
int32_t requests_served = 0;
}  // namespace

InFlight::InFlight(std::string peer) : peer_(std::move(peer)) {
  std::lock_guard<std::mutex> lock(in_flight_mutex);
  int32_t now = ++in_flight[peer_];
  if (now > in_flight_peak) in_flight_peak = now;
  ++requests_served;
}

void InFlight::end() {
  if (!open_) return;
  open_ = false;
  std::lock_guard<std::mutex> lock(in_flight_mutex);
  // Erased at zero, so the map holds only peers with a request open.
  if (--in_flight[peer_] == 0) in_flight.erase(peer_);
}

OverlapReport take_overlap_report() {
  std::lock_guard<std::mutex> lock(in_flight_mutex);
  OverlapReport report{in_flight_peak, requests_served};
  in_flight_peak = 0;
  // The new peak starts from the requests still open: with counts of 3 and 1 left it is 3, not 0.
  for (const auto& entry : in_flight) in_flight_peak = std::max(in_flight_peak, entry.second);
  requests_served = 0;
  return report;
}

}  // namespace sim
