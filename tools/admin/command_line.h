// talvane-admin's command line: the options, a command's arguments and
// their parsing helpers, and the command table the command files fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "numbers.h"
#include "procedures.h"
#include "talvane_engine.h"

namespace console {

struct Options {
  std::string server;    // --server HOST
  bool json = false;     // --json
  bool quiet = false;    // --quiet
  bool verbose = false;  // --verbose
  double timeout = 0;    // --timeout SECONDS; 0: the library's own bounds
  std::string servers;   // --servers LIST: run on each (see fleet_command.h)
  size_t parallel = 0;   // --parallel N: servers at once
  bool yes = false;      // --yes: a change on many servers needs no prompt
  int pmapPort = 0;      // --pmap-port N (or the context's); 0: the runtime's own
  double watch = 0;      // --watch SECONDS: redraw a reading every so often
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

// One argument of a command: a positional word ("QUERY"; `optional`
// when it may be left out), a switch ("--ex") or an option taking a value
// ("--max", its value named by `value`).
struct Param {
  enum Kind { kPositional, kSwitch, kOption } kind;
  const char* name;
  const char* value;  // the value's name in the usage ("N"); options only
  const char* help;
  bool optional = false;  // positional words only
  bool required = false;  // options only
};

// The procedures of the admin program a command may send.
using Procedures = std::vector<talvane::Procedure>;

// A command: its words ("db start"), a summary, the procedures it sends
// (sends(...); local() for none), its arguments, and `run`, which returns
// the exit status.
struct Command {
  const char* words;
  const char* summary;
  Procedures procedures;
  std::vector<Param> params;
  int (*run)(const Options& options, const Args& args);
  bool changes = false;  // changes the server: many at once need consent

  // Whether it needs --server: it sends something.
  bool remote() const { return !procedures.empty(); }
  // The library's bound of its longest call, in seconds, from the
  // procedure table.
  int seconds() const;
};

// A command's procedures: a remote command names what it sends...
Procedures sends(std::initializer_list<talvane::Procedure> procedures);
// ... and a local one sends nothing.
Procedures local();

// The library's bound of a call whose procedure has no long timeout
// (kNoLongTimeout in the procedure table).
constexpr int kStandingSeconds = 60;
// The bound of ping's NULL call: the engine's.
constexpr int kNullCallSeconds = TALVANE_ENGINE_NULL_CALL_MS / 1000;

// Every command, registered by the files that define them.
bool add_command(const Command& command);
const std::vector<Command>& commands();

// `command` marked as one that changes the server.
Command changing(Command command);

// The shared arguments.
namespace params {
extern const Param option, shortOption, output, ex, partial;
// Their help gives the engine's read policy: made on first use.
const Param& room();
const Param& max();
const Param& size();
std::vector<Param> texts();  // --text1 .. --text5
// A help text made at start-up (from the engine's numbers), kept for the
// life of the process.
const char* kept(std::string text);
}  // namespace params

// The most bytes the console reads from an input file or standard input.
constexpr size_t kMostInputBytes = size_t{64} << 20;

// The whole of `source` ("-" for standard input) into *text, less a
// leading UTF-8 byte-order mark; false with the reason (unreadable, a
// directory, larger than kMostInputBytes).
bool read_input(const std::string& source, std::string* text, std::string* reason);

// `text`, a decimal or 0x hex integer, as a value of the engine's
// parameter type `type` (TALVANE_ENGINE_INT32, _INT16) named `name`; false
// with the reason in *error: malformed, or out of the type's range (the
// engine's value rule and its words).
bool checked_int(const std::string& text, const std::string& name, int32_t type, int32_t* value,
                 std::string* error);

// The integer of option `name` (or `fallback` when it is absent) of the
// engine's parameter type `type`; false, with a usage message in *error,
// when malformed or out of range.
bool int_option(const Args& args, const std::string& name, int32_t fallback, int32_t type,
                int32_t* value, std::string* error);

// The integer of option `name` within [low, high] (a room or a count the
// read policy bounds); false, with a usage message in *error.
bool bounded_option(const Args& args, const std::string& name, int32_t fallback, int64_t low,
                    int64_t high, int32_t* value, std::string* error);

// Positional word `index`, named `name` ("STATE"), as a 32-bit integer
// under the engine's value rule; false, with a usage message that gives the
// range in *error, when it is missing, malformed or out of range.
bool int_argument(const Args& args, size_t index, const char* name, int32_t* value,
                  std::string* error);

}  // namespace console
