// What the exporter answers in the Prometheus text format: a probe's
// gauges, and its own metrics.
#pragma once

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <memory>
#include <string>

#include "probe.h"

namespace exporter {

// How a probe ended, as /metrics counts it.
enum class Outcome { kSuccess, kFailure, kTimeout, kError, kOverLimit };
Outcome outcome_of(const ProbeResult& result);

// The answer to /probe: talvane_up, the gauges read, the probe's duration,
// and talvane_probe_result_code (0 on success).
std::string probe_text(const ProbeResult& result, double seconds);

// The library's code of a probe that ended: 0 on success, -180 for one cut
// short at its deadline; false for one that could not run.
bool result_code(const ProbeResult& result, int32_t* code);

// The outcomes' names, as /metrics labels them.
const char* outcome_name(Outcome outcome);

// The exporter's own metrics: probes by outcome, their durations, the
// probes in flight and waiting for a place, the build, and the last
// reload. Thread-safe.
class OwnMetrics {
 public:
  OwnMetrics();
  OwnMetrics(const OwnMetrics&) = delete;
  OwnMetrics& operator=(const OwnMetrics&) = delete;

  void waiting(double delta) { waiting_->Increment(delta); }
  void in_flight(double delta) { inFlight_->Increment(delta); }
  void ended(Outcome outcome, double seconds);
  void reloaded(bool ok);
  std::string text() const;

 private:
  std::shared_ptr<prometheus::Registry> registry_;
  prometheus::Family<prometheus::Counter>* probes_;
  prometheus::Histogram* durations_;
  prometheus::Gauge* inFlight_;
  prometheus::Gauge* waiting_;
  prometheus::Gauge* reloadOk_;
  prometheus::Gauge* reloadTime_;
};

}  // namespace exporter
