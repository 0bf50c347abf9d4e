// talvane-admin: the console's command table and shared output helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace console {

struct Options {
  std::string server;  // --server HOST
  bool json = false;   // --json
};

// A subcommand: its words ("version"), usage text, and what it runs.
// `args` are the words after the subcommand's own. Returns the exit status.
struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  bool remote;  // needs --server
  int (*run)(const Options& options, const std::vector<std::string>& args);
};

// Every command, registered by the files that define them.
bool add_command(const Command& command);
const std::vector<Command>& commands();

// Exit status of a result code: 0 for 0, 1 otherwise. Prints the code's
// message to standard error (and nothing for 0 with --json).
int finish(const Options& options, int32_t code);

// The message of a code, from the library.
std::string message_of(int32_t code);

// Usage error: prints the text and returns 2.
int usage_error(const std::string& text);

// Parses a 32-bit integer, decimal or 0x hex; false when it isn't one.
bool parse_int32(const std::string& text, int32_t* value);

}  // namespace console
