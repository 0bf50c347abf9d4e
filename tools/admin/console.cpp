// The helpers every command file uses: the command list, result codes and
// their messages, numbers, JSON strings, tables and the elapsed-time
// indicator.
#include "console.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "talvane_admin.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace console {

const std::string* Args::value(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

namespace {

std::vector<Command>& command_list() {
  static std::vector<Command> list;
  return list;
}

}  // namespace

bool add_command(const Command& command) {
  command_list().push_back(command);
  return true;
}

const std::vector<Command>& commands() { return command_list(); }

std::string message_of(int32_t code) {
  char text[512];
  uint32_t size = sizeof text;
  GetTalvaneAdminErrorMessage(code, text, &size);
  return std::string(text, std::find(text, text + sizeof text, '\0'));
}

int finish(const Options& options, int32_t code) {
  std::fflush(stdout);  // the data first where both go to one place
  if (code != 0 || !options.quiet)
    std::fprintf(stderr, "%d: %s\n", static_cast<int>(code), message_of(code).c_str());
  return code == 0 ? 0 : 1;
}

bool parse_int32(const std::string& text, int32_t* value) {
  if (text.empty() || text.size() > 24) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (*end != '\0' || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool int_option(const Args& args, const std::string& name, int32_t fallback, int64_t low,
                int64_t high, int32_t* value, std::string* error) {
  const std::string* text = args.value(name);
  if (text == nullptr) {
    *value = fallback;
    return true;
  }
  bool full = low == INT32_MIN && high == INT32_MAX;
  if (full && parse_int32(*text, value)) return true;
  if (!full && !text->empty()) {
    char* end = nullptr;
    long long v = std::strtoll(text->c_str(), &end, 0);
    if (*end == '\0' && v >= low && v <= high) {
      *value = static_cast<int32_t>(v);
      return true;
    }
  }
  *error =
      "bad " + name + " " + *text +
      (full ? std::string(" (a 32-bit integer)")
            : " (an integer from " + std::to_string(low) + " to " + std::to_string(high) + ")");
  return false;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

void print_table(const std::vector<std::string>& headings, const std::vector<bool>& numeric,
                 const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> width(headings.size(), 0);
  for (size_t c = 0; c < headings.size(); ++c) width[c] = headings[c].size();
  for (const auto& row : rows) {
    if (row.size() > width.size()) width.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (size_t c = 0; c < cells.size(); ++c) {
      bool right = c < numeric.size() && numeric[c];
      size_t pad = width[c] - cells[c].size();
      if (c != 0) out += "  ";
      if (right) out.append(pad, ' ');
      out += cells[c];
      if (!right && c < cells.size() - 1) out.append(pad, ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    std::printf("%s\n", out.c_str());
  };
  if (!headings.empty()) line(headings);
  for (const auto& row : rows) line(row);
}

bool stderr_is_terminal() {
#ifdef _WIN32
  // _isatty also holds for the NUL device; only a console has a mode.
  DWORD mode = 0;
  return _isatty(_fileno(stderr)) != 0 &&
         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

namespace {

// "waiting... Ns" on one line of standard error once the call has taken a
// second, rewritten each second and blanked when the call returns.
class Indicator {
 public:
  Indicator() : thread_([this] { run(); }) {}
  ~Indicator() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (drawn_ > 0) {
      std::fprintf(stderr, "\r%*s\r", drawn_, "");
      std::fflush(stderr);
    }
  }
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;

 private:
  void run() {
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    for (int seconds = 1;; ++seconds) {
      if (wake_.wait_until(lock, start + std::chrono::seconds(seconds), [this] { return done_; }))
        return;
      int n = std::fprintf(stderr, "\rwaiting... %ds", seconds);
      std::fflush(stderr);
      drawn_ = std::max(drawn_, n - 1);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  int drawn_ = 0;  // columns written, read after the join
  std::thread thread_;
};

}  // namespace

int32_t waited(const Options& options, int32_t (*call)(void* context), void* context) {
  if (options.json || options.quiet || !stderr_is_terminal()) return call(context);
  Indicator indicator;
  return call(context);
}

}  // namespace console
