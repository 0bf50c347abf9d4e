// talvane-admin: the command table and the helpers the command files
// share: results and their output, numbers, texts and remote calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "numbers.h"
#include "procedures.h"
#include "talvane_engine.h"
#include "texts.h"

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

// What one remote call goes out with: the server, the bound of the call
// and the portmapper's port. Made in one place, from the options (the
// context's settings are in them by then).
struct CallSettings {
  std::string server;
  double timeout = 0;  // seconds; 0: the library's own bounds
  int pmapPort = 0;    // 0: the runtime's own (111)
};
CallSettings call_settings(const Options& options);

// Where a command's output goes: standard output and error, or on a
// fleet's thread the buffers of the server it runs for.
FILE* out();
FILE* err();
// The calling thread's streams (null: the process's own).
void set_thread_streams(FILE* output, FILE* errors);

// The engine context a command's calls run on: the process's, made from
// call_settings() (its portmapper port), or on a fleet's thread the one
// the engine lent it for its server.
talvane_engine_context* engine();
void set_process_engine(talvane_engine_context* context);
void set_thread_engine(talvane_engine_context* context);
// Whether the calling thread runs a fleet's part for one server.
bool on_fleet_part();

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

// Ends a command with result `code`. With --json prints one object on
// standard output: "code" and "message" first, then the members of
// `data`. Without it the message goes to standard error as "CODE: message"
// for a nonzero code, or with --verbose for 0. Returns the exit status:
// 0 for code 0, 1 otherwise, and 1 when standard output could not be
// written (the reason on standard error).
int finish(const Options& options, int32_t code, const Json& data = Json::object());

// Flushes standard output; false, with the reason on standard error, when
// any of it could not be written.
bool stdout_written();

// A failure of the console's own (not a result code of the library): the
// text on standard error, with --json also {"code": 1, "message": text}
// plus `data` on standard output. Returns `status`.
int fail(const Options& options, const std::string& text, int status,
         const Json& data = Json::object());

// "1 entry", "2 entries": `n` and the word for its number.
std::string counted(int64_t n, const char* one, const char* many);

// The message of a code, from the library.
std::string message_of(int32_t code);

// Usage error of the running command: prints the text and the command's
// usage to standard error and returns 2.
int usage_error(const std::string& text);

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

// A read under the engine's read policy for `kind`: `attempt(room,
// &reported, &over)` makes one call with `room`. `first` and `limit` 0:
// the kind's own. What it came to: the code, the room of the last attempt
// (the one that fitted when the code is 0), the size the server reported
// at the limit (0: not said), and whether that last attempt stands cut.
struct PolicyRead {
  int32_t code = 0;
  int32_t room = 0;
  int32_t needed = 0;
  bool partial = false;
};
PolicyRead read_under_policy(int32_t kind, int32_t first, int32_t limit,
                             int32_t (*attempt)(void* user, int32_t room, int32_t* reported,
                                                bool* over),
                             void* user);
template <class Attempt>
PolicyRead read_under_policy(int32_t kind, int32_t first, int32_t limit, Attempt attempt) {
  return read_under_policy(
      kind, first, limit,
      [](void* user, int32_t room, int32_t* reported, bool* over) -> int32_t {
        return (*static_cast<Attempt*>(user))(room, reported, over);
      },
      &attempt);
}

// "give --room N" for a read of `kind` stopped at `needed`: the advice of
// the engine, or, where no room the console takes would hold it, what the
// most is. `option` names the option ("--room").
std::string room_advice(int32_t kind, int32_t needed, const char* option);

// Prints rows as an aligned table under `headings`: columns two spaces
// apart, `numeric` columns right-aligned, no trailing blanks. Cells are
// shown through safe(). `styles`, when given, holds an SGR colour (or
// nothing) for each cell of each row, painted where standard output is
// coloured (color.h).
void print_table(const std::vector<std::string>& headings, const std::vector<bool>& numeric,
                 const std::vector<std::vector<std::string>>& rows,
                 const std::vector<std::vector<const char*>>* styles = nullptr);

// Runs one remote call on engine(): with the elapsed-time indicator on
// standard error (a terminal, no --json, no --quiet), within what is left
// of --timeout (the context's time limit), and after a code that says the
// server was not reached, with the diagnosis of why on standard error (and
// kept for the JSON of finish()). A call that --timeout ended ends the
// command (waiting.h).
int32_t remote(const Options& options, int32_t (*call)(void* context), void* context);

template <class Call>
int32_t remote(const Options& options, Call call) {
  return remote(
      options, [](void* c) -> int32_t { return (*static_cast<Call*>(c))(); }, &call);
}

// Whether standard error is a terminal (a console on Windows).
bool stderr_is_terminal();

}  // namespace console
