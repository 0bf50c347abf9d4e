// The output: the streams of a command, its result and the console's own
// failures, and tables.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/json.h"
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>

#include <csignal>
#endif

#include "color.h"
#include "diagnose.h"
#include "talvane_admin.h"

namespace console {

namespace {
thread_local FILE* threadOut = nullptr;
thread_local FILE* threadErr = nullptr;

// The JSON text of `j` on one line; bytes that are not UTF-8 cannot be in
// it (put_text keeps them out), and would be replaced rather than thrown.
std::string dumped(const Json& j) { return common::one_line(j); }

}  // namespace

FILE* out() { return threadOut != nullptr ? threadOut : stdout; }
FILE* err() { return threadErr != nullptr ? threadErr : stderr; }

void set_thread_streams(FILE* output, FILE* errors) {
  threadOut = output;
  threadErr = errors;
}

bool stdout_written() {
  int earlier = errno;  // a write that failed before (a long text written at once) set it
  errno = 0;
  if (std::fflush(console::out()) == 0 && std::ferror(console::out()) == 0) return true;
  int error = errno != 0 ? errno : earlier;
#ifndef _WIN32
  // The reader went away (`| head -1`): end quietly, as a pipeline's
  // writer does, by the signal that closed pipe means.
  pollfd reader{STDOUT_FILENO, 0, 0};
  if (console::out() == stdout &&
      (error == EPIPE || (::poll(&reader, 1, 0) == 1 && (reader.revents & POLLERR) != 0))) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
#endif
  std::fprintf(console::err(), "talvane-admin: cannot write standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  return false;
}

std::string counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string message_of(int32_t code) {
  char text[512];
  uint32_t size = sizeof text;
  GetTalvaneAdminErrorMessage(code, text, &size);
  return std::string(text, std::find(text, text + sizeof text, '\0'));
}

int finish(const Options& options, int32_t code, const Json& data) {
  const Diagnosis* why = last_diagnosis();
  if (options.json) {
    Json out = {{"code", code}, {"message", message_of(code)}};
    if (code != TALVANE_ADMIN_OK && why != nullptr) out["diagnosis"] = why->json();
    for (const auto& member : data.items()) out[member.key()] = member.value();
    std::fprintf(console::out(), "%s\n", dumped(out).c_str());
  }
  bool written = stdout_written();  // the data before the message, where both go to one place
  if (!options.json && (code != TALVANE_ADMIN_OK || options.verbose)) {
    // What was found leads, as it is the cause; the code and its message
    // follow, then what to do.
    std::string line = std::to_string(code) + ": " + message_of(code);
    if (code != TALVANE_ADMIN_OK && why != nullptr) {
      std::fprintf(console::err(), "%s\n%s\n  %s\n",
                   paint("talvane-admin: " + safe(why->what), kRed, console::err()).c_str(),
                   line.c_str(), why->next.c_str());
    } else {
      std::fprintf(
          console::err(), "%s\n",
          code != TALVANE_ADMIN_OK ? paint(line, kRed, console::err()).c_str() : line.c_str());
    }
  }
  return code == TALVANE_ADMIN_OK && written ? 0 : 1;
}

int fail(const Options& options, const std::string& text, int status, const Json& data) {
  if (options.json) {
    Json out = {{"code", status}, {"message", text}};
    for (const auto& member : data.items()) out[member.key()] = member.value();
    std::fprintf(console::out(), "%s\n", dumped(out).c_str());
  }
  stdout_written();
  std::fprintf(console::err(), "talvane-admin: %s\n", text.c_str());
  return status;
}

namespace {

// Columns a UTF-8 text takes: one a character.
size_t columns(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

void print_table(const std::vector<std::string>& headings, const std::vector<bool>& numeric,
                 const std::vector<std::vector<std::string>>& rows,
                 const std::vector<std::vector<const char*>>* styles) {
  std::vector<std::vector<std::string>> shown;
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(safe(cell));
    shown.push_back(cells);
  }
  std::vector<size_t> width(headings.size(), 0);
  for (size_t c = 0; c < headings.size(); ++c) width[c] = headings[c].size();
  for (const auto& row : shown) {
    if (row.size() > width.size()) width.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], columns(row[c]));
  }
  auto line = [&](const std::vector<std::string>& cells, const std::vector<const char*>* style) {
    std::string out;
    size_t last = cells.size();
    while (last > 0 && cells[last - 1].empty()) --last;  // no trailing blanks
    for (size_t c = 0; c < last; ++c) {
      bool right = c < numeric.size() && numeric[c];
      size_t pad = width[c] - columns(cells[c]);
      if (c != 0) out += "  ";
      if (right) out.append(pad, ' ');
      const char* sgr = style != nullptr && c < style->size() ? (*style)[c] : nullptr;
      out += sgr != nullptr ? paint(cells[c], sgr, console::out()) : cells[c];
      if (!right && c + 1 < last) out.append(pad, ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    std::fprintf(console::out(), "%s\n", out.c_str());
  };
  line(headings, nullptr);
  for (size_t r = 0; r < shown.size(); ++r)
    line(shown[r], styles != nullptr && r < styles->size() ? &(*styles)[r] : nullptr);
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

}  // namespace console
