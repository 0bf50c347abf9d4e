/*
 * Turns events into single log lines and writes them to standard error. Logger::log drops those
 * under its level, has log_line build the text as logfmt or JSON, and takes its mutex only for the
 * write. log_line depends on no Logger, so other code can use it to keep lines elsewhere. The
 * parse functions turn option words into the enums and leave the output untouched when they return
 * false.
 */
#include "log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "common/json.h"

namespace exporter {
namespace {

// Indexed by Level and searched by parse_level, so the order must match the enum.
const char* const kLevels[] = {"debug", "info", "warn", "error"};

std::string now_text() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Taken from the same instant as the seconds, so the two parts agree: 1700000000123 ms gives
  // .123.
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms));
  return text;
}

// A logfmt value: bare when it can be, else quoted with \" \\ \n \t and
// \xHH for the other control bytes.
std::string logfmt_value(const std::string& v) {
  // An empty value is written as "", so that the key is not left without one.
  bool bare = !v.empty();
  for (unsigned char c : v)
    if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c >= 0x7f) bare = false;
  if (bare) return v;
  std::string out = "\"";
  // Bytes are read unsigned, so those from 0x80 up force quotes but pass through unchanged, which
  // keeps UTF-8 text intact; a bell becomes \x07.
  for (unsigned char c : v) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < ' ' || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

bool parse_level(const std::string& text, Level* level) {
  for (int i = 0; i < 4; ++i)
    if (text == kLevels[i]) {
      *level = static_cast<Level>(i);
      return true;
    }
  return false;
}

bool parse_format(const std::string& text, LogFormat* format) {
  if (text == "logfmt")
    *format = LogFormat::kLogfmt;
  else if (text == "json")
    *format = LogFormat::kJson;
  else
    return false;
  return true;
}

std::string log_line(LogFormat format, Level level, const std::string& message,
                     const Fields& fields) {
  const char* name = kLevels[static_cast<int>(level)];
  if (format == LogFormat::kJson) {
    nlohmann::ordered_json line;
    line["ts"] = now_text();
    line["level"] = name;
    line["msg"] = message;
    // A field named ts, level or msg would replace that entry here, while logfmt would write the
    // key twice.
    for (const auto& [key, value] : fields) line[key] = value;
    return common::one_line(line);
  }
  std::string line = "ts=" + now_text() + " level=" + name + " msg=" + logfmt_value(message);
  // Only values are escaped; keys must already be bare words.
  for (const auto& [key, value] : fields) line += " " + key + "=" + logfmt_value(value);
  return line;
}

void Logger::log(Level level, const std::string& message, const Fields& fields) {
  if (!enabled(level)) return;
  // Built before the lock is taken, so threads wait only for the write; two lines may therefore
  // come out slightly out of time order. The newline is part of the one string, which keeps each
  // line whole.
  std::string line = log_line(format_, level, message, fields) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace exporter
