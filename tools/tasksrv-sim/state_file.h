// The state file (--state): the families' parts as one JSON object.
#pragma once

#include <cstdint>
#include <string>

#include "state_json.h"

namespace sim {

// Each family's file registers its part of the state file: `save`
// returns the family's state as one JSON value, `load` takes it back over
// a fresh state (a member it does not find keeps its fresh value) and
// throws StateError naming the path of what is wrong; `path` is the
// family's own ("/service").
using SaveState = Json (*)();
using LoadState = void (*)(const Json& section, const std::string& path);
bool add_state_io(const char* name, SaveState save, LoadState load);

// --state FILE: read at start (a file that is not there is no error) and
// written, whole, after a change and at exit. Writes go to a temporary
// file in the same directory that then replaces FILE, so FILE is always a
// whole state.
void set_state_file(const std::string& path);
// Whether the temporary file can be made beside FILE: a path the
// simulator could not write is refused before it serves anything.
bool check_state_path(std::string* error);
bool load_state_file(std::string* error);

// The state as it stands, taken with the state lock held, and written
// after the lock is let go (before the reply goes out, so that a caller
// holding its answer finds the change in FILE). A snapshot older than one
// already written is dropped.
struct Snapshot {
  uint64_t generation = 0;  // 0: nothing to write
  Json state;
};
// Marks the state changed; the next snapshot() takes it.
void state_changed();
// With the state lock held: the state when it changed since the last
// snapshot (or `always`), else an empty snapshot.
Snapshot snapshot(bool always = false);
// Without the state lock.
void write_snapshot(const Snapshot& s);
// The whole state as one object, a member per family, and back; load_all
// throws StateError, and a member no family knows is one.
Json save_all();
void load_all(const Json& state);

}  // namespace sim
