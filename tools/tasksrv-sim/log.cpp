/*
 * Writes each line with a single fprintf call, behind an atomic flag that threads can read without
 * a lock.
 */
#include "log.h"

#include <atomic>
#include <cstdio>

namespace sim {
namespace {
std::atomic<bool> log_quiet{false};
}  // namespace

void set_log_quiet(bool quiet) { log_quiet = quiet; }

void log_line(const std::string& text) {
  if (log_quiet) return;
  std::fprintf(stderr, "talvane-tasksrv-sim: %s\n", text.c_str());
}

}  // namespace sim
