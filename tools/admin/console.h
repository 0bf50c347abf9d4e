// talvane-admin: the command table, argument parsing and the output
// helpers the command files share.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace console {

struct Options {
  std::string server;  // --server HOST
  bool json = false;   // --json
  bool quiet = false;  // --quiet
};

// The words after a command's own: its switches, its options with their
// values, and the positional words in order.
struct Args {
  std::vector<std::string> positional;
  std::set<std::string> switches;
  std::map<std::string, std::string> values;

  bool has(const std::string& name) const { return switches.count(name) != 0; }
  const std::string* value(const std::string& name) const;
};

// A command: its words ("db start"), what follows them in the usage, and
// the switches and options (space-separated) it accepts; the parser
// refuses anything else. `run` returns the exit status.
struct Command {
  const char* words;
  const char* usage;
  const char* summary;
  bool remote;           // needs --server
  const char* switches;  // "--cluster --ex"
  const char* options;   // "--option --max" (each takes a value)
  int (*run)(const Options& options, const Args& args);
};

// Every command, registered by the files that define them.
bool add_command(const Command& command);
const std::vector<Command>& commands();

// Exit status of a result code: 0 for 0, 1 otherwise. Prints the code's
// message to standard error ("CODE: message"), for 0 only without --quiet.
int finish(const Options& options, int32_t code);

// The message of a code, from the library.
std::string message_of(int32_t code);

// Usage error of the running command: prints the text and the command's
// usage to standard error and returns 2.
int usage_error(const std::string& text);

// Parses a 32-bit integer, decimal or 0x hex, signed or unsigned; false
// when it isn't one.
bool parse_int32(const std::string& text, int32_t* value);

// The integer of option `name` (or `fallback` when it is absent) within
// [low, high]; false, with a usage message in *error, when malformed.
bool int_option(const Args& args, const std::string& name, int32_t fallback, int64_t low,
                int64_t high, int32_t* value, std::string* error);

// A JSON string literal of `text` (control bytes escaped).
std::string json_string(const std::string& text);

// Prints rows as an aligned table: columns two spaces apart, `numeric`
// columns right-aligned, no trailing blanks. `headings` may be empty.
void print_table(const std::vector<std::string>& headings, const std::vector<bool>& numeric,
                 const std::vector<std::vector<std::string>>& rows);

// Runs `call` with the elapsed-time indicator on standard error: shown
// only when standard error is a terminal and neither --json nor --quiet
// is given, updated in place each second, cleared before returning.
int32_t waited(const Options& options, int32_t (*call)(void* context), void* context);

template <class Call>
int32_t waited(const Options& options, Call call) {
  return waited(
      options, [](void* c) -> int32_t { return (*static_cast<Call*>(c))(); }, &call);
}

// Whether standard error is a terminal (a console on Windows).
bool stderr_is_terminal();

}  // namespace console
