// The progress bar of a fleet command, on standard error while servers
// answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace fleet {

// The line: bar, done of total, failures, rate and time left, at most
// `width` columns. `seconds` is the time since the start, `idle` the time
// since the last server ended: the time left is what the rate up to then
// foretold, counted down since.
std::string progress_line(size_t done, size_t total, size_t failed, double seconds, size_t width,
                          double idle = 0);

// Draws progress_line in place on a terminal (redrawn at most ten times a
// second) and clears it when done. Disabled, it writes nothing.
class ProgressBar {
 public:
  ProgressBar(size_t total, bool enabled, int fd = 2);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void count(bool failed);  // one more server has answered
  void draw(bool now = false);
  void clear();

 private:
  size_t total_, done_ = 0, failed_ = 0;
  bool enabled_, shown_ = false;
  int fd_;
  std::chrono::steady_clock::time_point start_, drawn_, last_;
};

// Whether a progress bar belongs on standard error: a terminal, and
// neither --json nor --quiet.
bool progress_wanted(bool json, bool quiet);

}  // namespace fleet
