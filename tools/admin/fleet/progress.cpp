/*
 * Draws a one-line progress bar that rewrites itself in place. count records each finished server
 * and calls draw, which takes the elapsed and idle times, has progress_line format them to the
 * terminal's width and writes the result over the old line. shown_ links draw and clear: a bar
 * that was never drawn, as when disabled, has nothing to erase.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fleet {
namespace {

std::string duration(double seconds) {
  // Rounds up before choosing the unit, so 59.2 seconds shows as 1m00s, not 60s.
  long s = std::lround(std::ceil(seconds));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, s / 60 % 60);
  else if (s >= 60)
    std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lds", s);
  return text;
}

size_t columns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void write_text(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

}  // namespace

std::string progress_line(size_t done, size_t total, size_t failed, double seconds, size_t width,
                          double idle) {
  char counts[160];
  double rate = seconds > 0 ? done / seconds : 0;
  // The time left as the rate up to the last server foretold it, less the
  // time since: waiting workers make it count down, never grow.
  double until_last = seconds - idle;
  // With 5 of 20 done after 12 seconds, the last 2 idle, 15 * 10 / 5 - 2 leaves 28 seconds. The
  // guards avoid dividing by zero and negative times.
  std::string left = done == 0 || until_last <= 0
                         ? "--"
                         : duration(std::max(0.0, (total - done) * until_last / done - idle));
  std::snprintf(counts, sizeof counts, " %zu/%zu  %zu failed  %.0f/s  %s left", done, total, failed,
                rate, left.c_str());
  std::string tail = counts;
  // The bar takes what the counts leave, between 10 and 40 columns.
  size_t room = width > tail.size() + 2 ? width - tail.size() - 2 : 0;
  if (room > 40) room = 40;
  // Too narrow for a bar: the counts stand alone, without their leading space and cut to the
  // width.
  if (room < 10) return tail.substr(1, width > 0 ? width - 1 : 0);
  size_t filled = total == 0 ? room : done * room / total;
  return "[" + std::string(filled, '#') + std::string(room - filled, '.') + "]" + tail;
}

ProgressBar::ProgressBar(size_t total, bool enabled, int fd)
    : total_(total),
      enabled_(enabled),
      fd_(fd),
      start_(std::chrono::steady_clock::now()),
      drawn_(start_) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::count(bool failed) {
  ++done_;
  last_ = std::chrono::steady_clock::now();
  if (failed) ++failed_;
  // The last server forces a draw, so the 100 ms limit cannot hold back the final count.
  draw(done_ == total_);
}

void ProgressBar::draw(bool now) {
  if (!enabled_) return;
  auto t = std::chrono::steady_clock::now();
  if (!now && shown_ && t - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = t;
  double seconds = std::chrono::duration<double>(t - start_).count();
  // last_ has no meaningful time until the first count, so it is not read before then.
  double idle = done_ == 0 ? 0 : std::chrono::duration<double>(t - last_).count();
  std::string line = progress_line(done_, total_, failed_, seconds, columns(fd_) - 1, idle);
  write_text(fd_, "\r" + line + "\x1b[K");
  shown_ = true;
}

void ProgressBar::clear() {
  if (!shown_) return;
  write_text(fd_, "\r\x1b[K");
  shown_ = false;
}

bool progress_wanted(bool json, bool quiet) { return !json && !quiet && ::isatty(2) == 1; }

}  // namespace fleet
