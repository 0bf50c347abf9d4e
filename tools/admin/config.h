// The console's configuration file: named contexts, each with the server
// or servers it reaches, the settings of its calls and names for values.
//
//   $XDG_CONFIG_HOME/talvane-admin/config.yaml (else ~/.config/...)
//
//   current-context: lab
//   contexts:
//     lab:
//       server: 127.0.0.1          # or servers: [h1, h2] / "h1,h2" / "@FILE"
//                                  # (FILE beside config.yaml unless absolute)
//       pmap-port: 111
//       timeout: 5
//       parallel: 16
//       names:
//         database-status: {0: stopped, 1: running}
//         state: {...}
//         status-bit0: {...}
//         status-bits1-2: {...}
//         status-bit3: {...}
//         task-fields: [name, pid, ...]
//
// `context use NAME` writes the name to `current-context` beside the file
// (the file itself is never rewritten); that file, when present, wins over
// the file's own current-context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "texts.h"

namespace console {

// What a context calls values the server sends. Empty: numbers alone.
struct ValueNames {
  std::map<int64_t, std::string> databaseStatus, state, bit0, bits1To2, bit3;
  std::vector<std::string> taskFields;  // the task list's columns, from the first

  bool empty() const;
  Json json() const;
};

// The name of `value` in `names`, or null.
const std::string* name_of(const std::map<int64_t, std::string>& names, int64_t value);

struct Context {
  std::string name;
  std::string server;   // one server, or empty
  std::string servers;  // a list as --servers takes it, or empty
  int pmapPort = 0;     // 0: not set
  double timeout = 0;   // seconds; 0: not set
  size_t parallel = 0;  // 0: not set
  ValueNames names;
};

struct Config {
  std::string path;               // the file read (or that would be)
  bool found = false;             // it exists
  std::vector<Context> contexts;  // in the file's order
  std::string current;            // the current context's name, or empty
  std::string currentFrom;        // where that name came from, for messages

  const Context* find(const std::string& name) const;
  const Context* current_context() const;  // null when none is current
};

// The directory of the configuration: $XDG_CONFIG_HOME/talvane-admin, or
// $HOME/.config/talvane-admin; empty when neither variable is set.
std::string config_dir();

// Reads the configuration. A missing file is an empty configuration; a
// malformed one, an unknown key, a value out of range or a current
// context that is not in it are refused (false, *error naming the file,
// the line where known, and the key).
bool load_config(Config* config, std::string* error);

// Makes `name` the current context (written to current-context beside the
// file, replaced whole); false with the reason.
bool save_current(const std::string& name, std::string* error);

// The configuration main() read, for the context commands.
const Config& loaded_config();
void set_loaded_config(const Config& config);

// The context in use, set once the command line is resolved (null: none).
const Context* active_context();
void set_active_context(const Context* context);

// The active context's names (empty when there is none).
const ValueNames& value_names();

}  // namespace console
