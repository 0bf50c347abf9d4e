/*
 * Renders two kinds of answer in the Prometheus text format. For a probe, result_code and the
 * result's values become gauge families built by hand, used once and dropped. The exporter's own
 * metrics live instead in a registry that OwnMetrics fills in its constructor, updates through the
 * pointers it keeps and serialises on request. The outcome names tie the parts together:
 * outcome_of sorts a result, outcome_name turns it into a label, and the constructor creates a
 * counter for each label beforehand.
 */
#include "exposition.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <utility>
#include <vector>

#include "talvane_admin.h"

#ifndef TALVANE_ADMIN_VERSION
// Defined after the includes, so a version set by the build or by a header wins. It must be a
// string, since it becomes a label value of the build-info gauge.
#define TALVANE_ADMIN_VERSION "0.0.0"
#endif

namespace exporter {
namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::BuildHistogram;

#if defined(__clang__)
// Clang defines __GNUC__ too, so it has to be tested first, or a Clang build would be labelled
// gcc.
const char kCompiler[] = "clang " __clang_version__;
#elif defined(__GNUC__)
const char kCompiler[] = "gcc " __VERSION__;
#else
const char kCompiler[] = "unknown";
#endif

// Indexed by the value of Outcome, so the order must match the enum: kTimeout is 2 and gives
// "timeout". A new outcome needs its name at the same place here, or outcome_name reads the wrong
// entry or runs past the end.
const char* const kOutcomes[] = {"success", "failure", "timeout", "error", "over_limit"};

std::string serialize(const prometheus::Registry& registry) {
  return prometheus::TextSerializer().Serialize(registry.Collect());
}

}  // namespace

const char* outcome_name(Outcome o) { return kOutcomes[static_cast<int>(o)]; }

// Writes *code only when it returns true, so a caller must test the result before using the code.
bool result_code(const ProbeResult& result, int32_t* code) {
  switch (result.outcome) {
    case ProbeResult::kSuccess:
      *code = 0;
      return true;
    case ProbeResult::kFailure:
      *code = result.code;
      return true;
    case ProbeResult::kTimeout:
      // A probe cut short at its deadline ends as the library's own call
      // would at a time-out.
      *code = TALVANE_ADMIN_E_RETRY;
      return true;
    default:
      return false;
  }
}

// Gives four of the five outcomes: kOverLimit has no counterpart in ProbeResult, so a caller must
// choose it itself.
Outcome outcome_of(const ProbeResult& result) {
  switch (result.outcome) {
    case ProbeResult::kSuccess:
      return Outcome::kSuccess;
    case ProbeResult::kFailure:
      return Outcome::kFailure;
    case ProbeResult::kTimeout:
      return Outcome::kTimeout;
    default:
      return Outcome::kError;
  }
}

std::string probe_text(const ProbeResult& result, double seconds) {
  // The families as a registry would collect them, built directly: a
  // probe's gauges are set once and serialised once.
  std::vector<prometheus::MetricFamily> families;
  // One family for each value read, plus talvane_up, the duration and the result code: the nine
  // gauges of the default module make room for twelve.
  families.reserve(result.values.size() + 3);
  // Each call adds a family of its own holding one sample, so a metric name must be passed only
  // once per answer.
  auto gauge = [&](std::string name, std::string help, double value,
                   std::vector<prometheus::ClientMetric::Label> labels = {}) {
    prometheus::ClientMetric metric;
    metric.label = std::move(labels);
    metric.gauge.value = value;
    families.push_back({std::move(name), std::move(help), prometheus::MetricType::Gauge, {metric}});
  };
  gauge("talvane_up", "1 when the task server answered the probe, else 0.", result.up ? 1 : 0);
  // A probe that failed part way still gives the gauges it read before the failure, since read_all
  // appends them as it goes.
  for (const auto& [metric, value] : result.values) gauge(metric, metric_help(metric), value);
  gauge("talvane_probe_duration_seconds", "How long the probe took.", seconds);
  int32_t code = 0;
  // A probe that could not run leaves this gauge out altogether; a 0 would look like success.
  if (result_code(result, &code)) {
    std::vector<prometheus::ClientMetric::Label> labels;  // in the order of their names
    // Tested ahead of diagnosed(), because read_all returns from a timeout without setting a
    // cause; the fixed word takes its place.
    if (result.outcome == ProbeResult::kTimeout)
      labels.push_back({"cause", "probe-timeout"});
    else if (diagnosed(code) && !result.cause.empty())
      labels.push_back({"cause", result.cause});
    // read_all names a failed read only for kFailure, so a success is a bare sample of 0 without
    // labels.
    if (!result.failed_read.empty()) labels.push_back({"read", result.failed_read});
    gauge("talvane_probe_result_code",
          "The library's result code of the read that failed; 0 when every read succeeded.", code,
          std::move(labels));
  }
  return prometheus::TextSerializer().Serialize(families);
}

// The registry owns the families and their series, so the raw pointers kept here stay valid as
// long as registry_ does.
OwnMetrics::OwnMetrics() : registry_(std::make_shared<prometheus::Registry>()) {
  probes_ = &BuildCounter()
                 .Name("talvane_exporter_probes_total")
                 .Help(
                     "Probes by outcome: success, failure (a read returned a code), timeout, "
                     "error (the probe could not run), over_limit (no place within its time).")
                 .Register(*registry_);
  // Adding a series creates it at 0, so all five outcomes show from the first scrape, before any
  // probe has ended.
  for (const char* o : kOutcomes) probes_->Add({{"outcome", o}});
  // The bounds are inclusive upper limits in seconds: a probe of 0.03 s first counts in the 0.05
  // bucket, one of 12 s only in +Inf.
  durations_ = &BuildHistogram()
                    .Name("talvane_exporter_probe_duration_seconds")
                    .Help("How long probes took.")
                    .Register(*registry_)
                    .Add({}, prometheus::Histogram::BucketBoundaries{0.005, 0.01, 0.025, 0.05, 0.1,
                                                                     0.25, 0.5, 1, 2.5, 5, 10});
  inFlight_ = &BuildGauge()
                   .Name("talvane_exporter_probes_in_flight")
                   .Help("Probes running now.")
                   .Register(*registry_)
                   .Add({});
  waiting_ = &BuildGauge()
                  .Name("talvane_exporter_probes_waiting")
                  .Help("Probes waiting for a place under --probe.max-concurrent.")
                  .Register(*registry_)
                  .Add({});
  // No pointer is kept, since the value stays 1 and the information is in the labels.
  BuildGauge()
      .Name("talvane_exporter_build_info")
      .Help("1, labelled with the exporter's version and the compiler that built it.")
      .Register(*registry_)
      .Add({{"version", TALVANE_ADMIN_VERSION}, {"compiler", kCompiler}})
      .Set(1);
  reloadOk_ = &BuildGauge()
                   .Name("talvane_exporter_config_last_reload_successful")
                   .Help("1 when the modules were last read without fault, else 0.")
                   .Register(*registry_)
                   .Add({});
  reloadTime_ = &BuildGauge()
                     .Name("talvane_exporter_config_last_reload_success_timestamp_seconds")
                     .Help("When the modules were last read without fault, in Unix time.")
                     .Register(*registry_)
                     .Add({});
  // Comes last because it uses reloadOk_ and reloadTime_; it gives both a value before any reload.
  reloaded(true);
}

// A failed reload leaves the timestamp alone, so it still tells when the last good one happened.
void OwnMetrics::reloaded(bool ok) {
  reloadOk_->Set(ok ? 1 : 0);
  if (ok) reloadTime_->SetToCurrentTime();
}

void OwnMetrics::ended(Outcome outcome, double seconds) {
  // Add with labels that already exist returns the existing counter, so this finds the series made
  // in the constructor.
  probes_->Add({{"outcome", outcome_name(outcome)}}).Increment();
  durations_->Observe(seconds);
}

std::string OwnMetrics::text() const { return serialize(*registry_); }

}  // namespace exporter
