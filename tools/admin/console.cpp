// The helpers every command file uses: the command list, result codes and
// their output, numbers, server texts and tables.
#include "console.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>
#ifndef _WIN32
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include "color.h"
#include "diagnose.h"
#include "talvane_admin.h"

namespace console {

namespace {
// Supplies what commands share: where output goes, which engine they call, how arguments become
// numbers, and how results and tables are printed. out, err and engine prefer the calling thread's
// setting and fall back to the process's, so the same command code can run alone or as one part of
// a run over many servers. Commands are collected by add_command; finish and fail report the
// outcome, and both go through stdout_written, which flushes the output and catches failed writes.
// Buffer sizes are left to the engine library through read_under_policy and room_advice.
thread_local FILE* threadOut = nullptr;
thread_local FILE* threadErr = nullptr;
thread_local talvane_engine_context* threadEngine = nullptr;
talvane_engine_context* processEngine = nullptr;
}  // namespace

FILE* out() { return threadOut != nullptr ? threadOut : stdout; }
FILE* err() { return threadErr != nullptr ? threadErr : stderr; }

// Both streams are borrowed and never closed here; passing null returns the thread to stdout and
// stderr.
void set_thread_streams(FILE* output, FILE* errors) {
  threadOut = output;
  threadErr = errors;
}

talvane_engine_context* engine() { return threadEngine != nullptr ? threadEngine : processEngine; }
void set_process_engine(talvane_engine_context* context) { processEngine = context; }
void set_thread_engine(talvane_engine_context* context) { threadEngine = context; }
// Judged by the thread's engine alone: a thread given only its own streams does not count.
bool on_fleet_part() { return threadEngine != nullptr; }

CallSettings call_settings(const Options& options) {
  CallSettings call;
  call.server = options.server;
  call.timeout = options.timeout;
  call.pmapPort = options.pmapPort;
  return call;
}

// Null means the option was not given, which differs from one given with an empty value. The
// pointer lasts as long as the Args entry.
const std::string* Args::value(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

namespace {

// A static inside the function is built at the first call, so files that register commands during
// start-up find it ready whatever order they are initialised in.
std::vector<Command>& command_list() {
  static std::vector<Command> list;
  return list;
}

// The JSON text of `j` on one line; bytes that are not UTF-8 cannot be in
// it (put_text keeps them out), and would be replaced rather than thrown.
std::string dumped(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// Checks the whole stream rather than the last write: ferror stays set, so an fprintf that failed
// earlier is caught here even if this flush succeeds.
bool stdout_written() {
  int earlier = errno;  // a write that failed before (a long text written at once) set it
  errno = 0;
  if (std::fflush(console::out()) == 0 && std::ferror(console::out()) == 0) return true;
  // The flush's own error comes first, then the one noted on entry; if both are 0 the message says
  // just "write error".
  int error = errno != 0 ? errno : earlier;
#ifndef _WIN32
  // The reader went away (`| head -1`): end quietly, as a pipeline's
  // writer does, by the signal that closed pipe means.
  pollfd reader{STDOUT_FILENO, 0, 0};
  // Ending the process is right only for the real standard output, so a thread that writes to its
  // own stream goes on to the message below. The poll has a timeout of 0 and does not wait;
  // POLLERR on the writing end of a pipe means that no reader is left.
  if (console::out() == stdout &&
      (error == EPIPE || (::poll(&reader, 1, 0) == 1 && (reader.revents & POLLERR) != 0))) {
    // The default action is restored first, because raise would do nothing while SIGPIPE is
    // ignored.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
#endif
  std::fprintf(console::err(), "talvane-admin: cannot write standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  return false;
}

namespace params {
// A deque does not move its elements when it grows at the end, so pointers given out earlier stay
// valid. A vector would move them, and short strings keep their characters inside the object.
const char* kept(std::string text) {
  static std::deque<std::string> texts;
  texts.push_back(std::move(text));
  return texts.back().c_str();
}

namespace {
std::string n(int32_t v) { return std::to_string(v); }
}  // namespace

// Built from literals alone, so it is ready before any start-up code runs and can be used in a
// command table made then.
const Param option{Param::kOption, "--option", "N",
                   "the 32-bit option word of the call (default 0)"};
const Param shortOption{Param::kOption, "--short-option", "N",
                        "the 16-bit option word of the task calls (default 0)"};
// The help needs calls into the engine, which cannot be constant data; the static is made when a
// command first asks for it.
const Param& room() {
  static const Param p{Param::kOption, "--room", "N",
                       kept("bytes of room for each text, asked for once (without it " +
                            n(talvane_engine_read_first(TALVANE_ENGINE_READ_TEXT)) +
                            " bytes, and more when the server asks, up to " +
                            n(talvane_engine_read_limit(TALVANE_ENGINE_READ_TEXT)) + ")")};
  return p;
}
const Param& max() {
  static const Param p{
      Param::kOption, "--max", "N",
      kept("entries of room for the list, asked for once (without it all the server "
           "holds, up to " +
           n(talvane_engine_read_limit(TALVANE_ENGINE_READ_ENTRIES)) + ")")};
  return p;
}
const Param& size() {
  static const Param p{Param::kOption, "--size", "BYTES",
                       kept("bytes of room for the list, asked for once (without it " +
                            n(talvane_engine_read_first(TALVANE_ENGINE_READ_LIST)) +
                            " bytes, and more when the server asks, up to " +
                            n(talvane_engine_read_limit(TALVANE_ENGINE_READ_LIST)) + ")")};
  return p;
}
const Param output{Param::kOption, "--output", "FILE",
                   "write the list's bytes to FILE as they came"};
const Param ex{Param::kSwitch, "--ex", nullptr, "the newer call, with 64-byte role names"};
const Param partial{Param::kSwitch, "--partial", nullptr,
                    "write (acl get --csv) or set (acl set) a list that --max cut"};

// Param holds bare pointers, but these lead to literals that last for the whole run, so the
// returned copies stay good.
std::vector<Param> texts() {
  static const char* const names[] = {"--text1", "--text2", "--text3", "--text4", "--text5"};
  std::vector<Param> out;
  for (const char* n : names)
    out.push_back({Param::kOption, n, "T",
                   "a further text of the task definition (absent when "
                   "not given)"});
  return out;
}
}  // namespace params

// Stores a copy and returns true so that the call can initialise a variable at namespace scope.
// Adding may move the list, so take references from commands() only after registration is over.
bool add_command(const Command& command) {
  command_list().push_back(command);
  return true;
}

const std::vector<Command>& commands() { return command_list(); }

Procedures sends(std::initializer_list<talvane::Procedure> procedures) { return procedures; }

Procedures local() { return {}; }

// The longest single call, not the sum: bounds of 300 and 60 give 300. A command without
// procedures gives 0.
int Command::seconds() const {
  int most = 0;
  for (talvane::Procedure p : procedures) {
    int bound = kNullCallSeconds;
    if (p != talvane::kProcNull) {
      int32_t longer = talvane::procedure_entry(p).timeoutSeconds;
      bound = longer != talvane::kNoLongTimeout ? longer : kStandingSeconds;
    }
    most = std::max(most, bound);
  }
  return most;
}

// Takes and returns the command by value, so it can wrap a temporary inside an add_command call.
Command changing(Command command) {
  command.changes = true;
  return command;
}

// 1 gives "1 entry"; 0 and 2 take the plural, as in "0 entries".
std::string counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string message_of(int32_t code) {
  char text[512];
  uint32_t size = sizeof text;
  GetTalvaneAdminErrorMessage(code, text, &size);
  // The search for the terminator ends with the buffer, so a message that fills all 512 bytes is
  // cut there and not read past.
  return std::string(text, std::find(text, text + sizeof text, '\0'));
}

// Returns 0 only if the code is OK and the output was really written. With --json the code and
// message go into the object and are not repeated on the error stream.
int finish(const Options& options, int32_t code, const Json& data) {
  const Diagnosis* why = last_diagnosis();
  if (options.json) {
    Json out = {{"code", code}, {"message", message_of(code)}};
    if (code != TALVANE_ADMIN_OK && why != nullptr) out["diagnosis"] = why->json();
    // The data's members are placed beside code and message, so one with the same name would
    // replace the result's own.
    for (const auto& member : data.items()) out[member.key()] = member.value();
    std::fprintf(console::out(), "%s\n", dumped(out).c_str());
  }
  bool written = stdout_written();  // the data before the message, where both go to one place
  if (!options.json && (code != TALVANE_ADMIN_OK || options.verbose)) {
    // What was found leads, as it is the cause; the code and its message
    // follow, then what to do.
    std::string line = std::to_string(code) + ": " + message_of(code);
    // A diagnosis is shown only with a failing code; one that is present after a success is
    // ignored.
    if (code != TALVANE_ADMIN_OK && why != nullptr) {
      std::fprintf(console::err(), "%s\n%s\n  %s\n",
                   paint("talvane-admin: " + safe(why->what), kRed, console::err()).c_str(),
                   line.c_str(), why->next.c_str());
    } else {
      // The painted text is a temporary that lives until this statement ends; its c_str() must not
      // be stored and used afterwards.
      std::fprintf(
          console::err(), "%s\n",
          code != TALVANE_ADMIN_OK ? paint(line, kRed, console::err()).c_str() : line.c_str());
    }
  }
  // Every failing code becomes 1, since a POSIX exit status keeps only the low 8 bits and a code
  // such as 256 would look like success.
  return code == TALVANE_ADMIN_OK && written ? 0 : 1;
}

// For failures that have no result code from the library: `status` is both the JSON code and the
// return value. Unlike finish, it writes the text to the error stream even with --json.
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

bool read_input(const std::string& source, std::string* text, std::string* reason) {
  FILE* f = stdin;
  if (source != "-") {
#ifndef _WIN32
    // On POSIX systems a directory may open for reading and fail only at the first read. If stat
    // itself fails, that is left for fopen to report.
    struct stat st {};
    if (stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return *reason = "it is a directory", false;
#endif
    f = std::fopen(source.c_str(), "rb");
    if (f == nullptr) return *reason = std::strerror(errno), false;
  }
  // Collected in a local string, so *text stays untouched on failure.
  std::string read;
  char block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    read.append(block, n);
    // Tested after the append, so exactly 64 MiB is accepted and memory use passes the limit by
    // one block at most. stdin is not closed on any path, as it is not this function's to close.
    if (read.size() > kMostInputBytes) {
      if (f != stdin) std::fclose(f);
      return *reason = "it is larger than " + std::to_string(kMostInputBytes >> 20) + " MiB", false;
    }
    // At the end of a terminal's input (Ctrl-D) another read would wait
    // for more.
    if (std::feof(f) != 0 || std::ferror(f) != 0) break;
  }
  bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  int error = errno;
  if (f != stdin) std::fclose(f);
  if (failed) return *reason = error != 0 ? std::strerror(error) : "read error", false;
  // A byte-order mark some editors write is no part of the first line.
  if (read.compare(0, 3, "\xEF\xBB\xBF") == 0) read.erase(0, 3);
  *text = std::move(read);
  return true;
}

namespace {

// `text` as a 64-bit integer, decimal or 0x hex, signed; false when it is
// none.
bool parse_int64(const std::string& text, int64_t* value) {
  // Empty text must be refused here, as strtoll would turn it into 0 without an error. The longest
  // signed 64-bit decimal has 20 characters, so 24 leaves room to spare.
  if (text.empty() || text.size() > 24) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 picks the base from the prefix: 0x10 is 16, and a leading 0 means octal, so 010 is 8.
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

std::string range_words(int32_t type) {
  int64_t least = 0, most = 0;
  talvane_engine_int_range(type, &least, &most);
  return "an integer from " + std::to_string(least) + " to " + std::to_string(most);
}

}  // namespace

// The syntax is checked first, then the engine judges the range, so both the limits and their
// wording come from the engine. *value is set only on success.
bool checked_int(const std::string& text, const std::string& name, int32_t type, int32_t* value,
                 std::string* error) {
  int64_t v = 0;
  if (!parse_int64(text, &v)) {
    *error = "bad " + name + " " + text + " (" + range_words(type) + ")";
    return false;
  }
  char message[256];
  if (talvane_engine_check_int(name.c_str(), type, v, message, sizeof message) != 0) {
    *error = "bad " + std::string(message);
    return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

// The fallback is passed on unchecked, so the caller must choose one that fits `type`.
bool int_option(const Args& args, const std::string& name, int32_t fallback, int32_t type,
                int32_t* value, std::string* error) {
  const std::string* text = args.value(name);
  if (text == nullptr) {
    *value = fallback;
    return true;
  }
  return checked_int(*text, name, type, value, error);
}

bool bounded_option(const Args& args, const std::string& name, int32_t fallback, int64_t low,
                    int64_t high, int32_t* value, std::string* error) {
  const std::string* text = args.value(name);
  if (text == nullptr) {
    *value = fallback;
    return true;
  }
  int64_t v = 0;
  // Compared as 64 bits before narrowing, so 4294967297 is refused and does not wrap to 1. This
  // relies on low and high lying within 32 bits themselves.
  if (parse_int64(*text, &v) && v >= low && v <= high) {
    *value = static_cast<int32_t>(v);
    return true;
  }
  *error = "bad " + name + " " + *text + " (an integer from " + std::to_string(low) + " to " +
           std::to_string(high) + ")";
  return false;
}

bool int_argument(const Args& args, size_t index, const char* name, int32_t* value,
                  std::string* error) {
  if (index < args.positional.size())
    return checked_int(args.positional[index], name, TALVANE_ENGINE_INT32, value, error);
  *error = std::string(name) + " is missing (" + range_words(TALVANE_ENGINE_INT32) + ")";
  return false;
}

// Leaves the choice of room to the engine and only adapts the callback. `attempt` may run again
// with more room when the server asks for it, so each run has to start its result afresh.
PolicyRead read_under_policy(int32_t kind, int32_t first, int32_t limit,
                             int32_t (*attempt)(void* user, int32_t room, int32_t* reported,
                                                bool* over),
                             void* user) {
  // The engine passes a single user pointer, so the callback and its own pointer travel together.
  // `hop` lives on this stack frame and is valid only during the call below.
  struct Hop {
    int32_t (*attempt)(void*, int32_t, int32_t*, bool*);
    void* user;
  } hop{attempt, user};
  // It captures nothing, since only such a lambda converts to the plain function pointer the
  // engine takes; everything it needs comes through `u`.
  auto trampoline = [](void* u, int32_t room, int32_t* reported, int32_t* over) -> int32_t {
    auto* h = static_cast<Hop*>(u);
    bool beyond = false;
    int32_t code = h->attempt(h->user, room, reported, &beyond);
    *over = beyond ? 1 : 0;
    return code;
  };
  PolicyRead r;
  int32_t partial = 0;
  r.code = talvane_engine_read(kind, first, limit, trampoline, &hop, &r.room, &r.needed, &partial);
  r.partial = partial != 0;
  return r;
}

// Positive advice of 200 for --max gives "give --max 200"; otherwise the need is beyond what the
// option may ask for, and the text names that limit.
std::string room_advice(int32_t kind, int32_t needed, const char* option) {
  int32_t room = talvane_engine_read_advice(kind, needed);
  if (room > 0) return std::string("give ") + option + " " + std::to_string(room);
  return std::string("that is more than the ") + std::to_string(talvane_engine_read_most(kind)) +
         " " + option + " may ask for";
}

namespace {

// Columns a UTF-8 text takes: one a character.
size_t columns(const std::string& text) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so é (C3 A9) counts as 1. Wide and
  // combining characters count as one each too.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

// Cells go through safe() before anything is measured, so the widths fit the text that is printed.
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
  // Headings are measured in bytes, which equals columns for ASCII text.
  for (size_t c = 0; c < headings.size(); ++c) width[c] = headings[c].size();
  for (const auto& row : shown) {
    // A row may have more cells than there are headings; the extra columns get widths of their
    // own.
    if (row.size() > width.size()) width.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], columns(row[c]));
  }
  auto line = [&](const std::vector<std::string>& cells, const std::vector<const char*>* style) {
    std::string out;
    size_t last = cells.size();
    while (last > 0 && cells[last - 1].empty()) --last;  // no trailing blanks
    for (size_t c = 0; c < last; ++c) {
      bool right = c < numeric.size() && numeric[c];
      // Cannot go below zero, as width[c] is at least the columns of each cell in that column. In
      // a numeric column 5 wide, "42" gets 3 blanks in front.
      size_t pad = width[c] - columns(cells[c]);
      if (c != 0) out += "  ";
      if (right) out.append(pad, ' ');
      const char* sgr = style != nullptr && c < style->size() ? (*style)[c] : nullptr;
      // Colour is added after the padding is worked out, so its escape bytes do not upset the
      // alignment.
      out += sgr != nullptr ? paint(cells[c], sgr, console::out()) : cells[c];
      if (!right && c + 1 < last) out.append(pad, ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    std::fprintf(console::out(), "%s\n", out.c_str());
  };
  // The headings use the same routine as the rows and so line up with them; rows beyond the end of
  // `styles` are printed plain.
  line(headings, nullptr);
  for (size_t r = 0; r < shown.size(); ++r)
    line(shown[r], styles != nullptr && r < styles->size() ? &(*styles)[r] : nullptr);
}

}  // namespace console
