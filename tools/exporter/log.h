// The exporter's log: one line an event on standard error, as logfmt or
// JSON, from any thread. A probe's own log (debug=true, the page) uses the
// same lines, kept in memory.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace exporter {

enum class Level { kDebug, kInfo, kWarn, kError };
enum class LogFormat { kLogfmt, kJson };

// "debug", "info", "warn", "error"; false for anything else.
bool parse_level(const std::string& text, Level* level);
bool parse_format(const std::string& text, LogFormat* format);

// A line's fields after ts, level and msg, in order.
using Fields = std::vector<std::pair<std::string, std::string>>;

// One line, without its newline. `ts` is RFC 3339 in UTC, to milliseconds.
std::string log_line(LogFormat format, Level level, const std::string& message,
                     const Fields& fields);

class Logger {
 public:
  Logger(Level level = Level::kInfo, LogFormat format = LogFormat::kLogfmt)
      : level_(level), format_(format) {}
  bool enabled(Level level) const { return level >= level_; }
  void log(Level level, const std::string& message, const Fields& fields = {});

 private:
  Level level_;
  LogFormat format_;
  std::mutex mutex_;
};

}  // namespace exporter
