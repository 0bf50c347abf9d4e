// The command line: the command table, the shared arguments, a command's
// input and its integers.
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace console {

// Null tells an option not given from one given empty. The pointer leads into the Args' own
// values, so it must not outlive them.
const std::string* Args::value(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

namespace {

// The list is built on the first call, not at namespace scope: commands register from static
// initializers of other files, and the order among files is not fixed.
std::vector<Command>& command_list() {
  static std::vector<Command> list;
  return list;
}

}  // namespace

namespace params {
// A deque, because push_back() leaves its earlier elements where they are and the pointers handed
// out stay good. A vector would move its strings on growth, and short ones carry their characters
// with them.
const char* kept(std::string text) {
  static std::deque<std::string> texts;
  texts.push_back(std::move(text));
  return texts.back().c_str();
}

namespace {
std::string n(int32_t v) { return std::to_string(v); }
}  // namespace

const Param option{Param::kOption, "--option", "N",
                   "the 32-bit option word of the call (default 0)"};
const Param shortOption{Param::kOption, "--short-option", "N",
                        "the 16-bit option word of the task calls (default 0)"};
// Made on first use, so a command registered during static initialization gets a finished Param
// whichever file is initialized first. The numbers in the help come from the engine, so they
// follow its read policy.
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

// The result is there so that registrations can be chained with && in the initializer of a
// constant; it must stay true, or the commands after it in the chain would not be added.
bool add_command(const Command& command) {
  command_list().push_back(command);
  return true;
}

const std::vector<Command>& commands() { return command_list(); }

Procedures sends(std::initializer_list<talvane::Procedure> procedures) { return procedures; }

// With no procedures, Command::seconds() comes to 0.
Procedures local() { return {}; }

// The longest bound of any one procedure, not their sum. The NULL call has its own bound and is
// not looked up in the procedure table; a procedure without a long timeout counts as
// kStandingSeconds.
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

Command changing(Command command) {
  command.changes = true;
  return command;
}

// `text` is set only when the whole input was read; on failure only `reason` is. Standard input is
// never closed here.
bool read_input(const std::string& source, std::string* text, std::string* reason) {
  FILE* f = stdin;
  if (source != "-") {
#ifndef _WIN32
    // On Linux fopen() opens a directory for reading and only the read fails, so it is told apart
    // beforehand.
    struct stat st {};
    if (stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return *reason = "it is a directory", false;
#endif
    f = std::fopen(source.c_str(), "rb");
    if (f == nullptr) return *reason = std::strerror(errno), false;
  }
  std::string read;
  char block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    read.append(block, n);
    // Checked after each block, so an endless input is stopped at most one block past the limit.
    // Exactly kMostInputBytes is still accepted.
    if (read.size() > kMostInputBytes) {
      if (f != stdin) std::fclose(f);
      return *reason = "it is larger than " + std::to_string(kMostInputBytes >> 20) + " MiB", false;
    }
    // At the end of a terminal's input (Ctrl-D) another read would wait
    // for more.
    if (std::feof(f) != 0 || std::ferror(f) != 0) break;
  }
  bool failed = std::ferror(f) != 0;
  // Saved before fclose(), which may change errno.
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
  // For empty text strtoll() would convert nothing and leave `end` on the NUL, which the test
  // below would take for a valid 0.
  if (text.empty() || text.size() > 24) return false;
  char* end = nullptr;
  // strtoll() sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  // The whole text must be the number: "12x" stops at the x and is refused.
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

// Parsing goes through 64 bits so that the engine's range check sees the number as typed:
// 4294967296 arrives there whole instead of being cut to 0. `value` is left alone on failure.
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

// The fallback is stored unchecked; only a value given on the command line goes through
// checked_int().
bool int_option(const Args& args, const std::string& name, int32_t fallback, int32_t type,
                int32_t* value, std::string* error) {
  const std::string* text = args.value(name);
  if (text == nullptr) {
    *value = fallback;
    return true;
  }
  return checked_int(*text, name, type, value, error);
}

// Both ends are included: with 1 and 10, "10" passes, while "11" and "ten" get the same error
// naming the range. The result is narrowed to 32 bits, so `low` and `high` must lie within
// int32_t.
bool bounded_option(const Args& args, const std::string& name, int32_t fallback, int64_t low,
                    int64_t high, int32_t* value, std::string* error) {
  const std::string* text = args.value(name);
  if (text == nullptr) {
    *value = fallback;
    return true;
  }
  int64_t v = 0;
  if (parse_int64(*text, &v) && v >= low && v <= high) {
    *value = static_cast<int32_t>(v);
    return true;
  }
  *error = "bad " + name + " " + *text + " (an integer from " + std::to_string(low) + " to " +
           std::to_string(high) + ")";
  return false;
}

// `index` counts positional arguments from 0. A missing one gets its own error, with the range it
// should have had; arguments beyond `index` are not looked at.
bool int_argument(const Args& args, size_t index, const char* name, int32_t* value,
                  std::string* error) {
  if (index < args.positional.size())
    return checked_int(args.positional[index], name, TALVANE_ENGINE_INT32, value, error);
  *error = std::string(name) + " is missing (" + range_words(TALVANE_ENGINE_INT32) + ")";
  return false;
}

}  // namespace console
