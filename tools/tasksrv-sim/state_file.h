// The state file (--state): the families' parts as one JSON object.
#pragma once

#include <cstdint>
#include <string>

#include "state_json.h"
#include "talvane_admin.h"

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
// written, whole, after every write and at exit.
void set_state_file(const std::string& path);
bool has_state_file();
// Whether the temporary file can be made beside FILE: a path the
// simulator could not write is refused before it serves anything.
bool check_state_path(std::string* error);
bool load_state_file(std::string* error);

// The one routine that writes FILE, called with the state lock held (or
// before serving): makes the current host's state as it stands the saved
// one. The text goes to a temporary file beside FILE, flushed to the
// disk, renamed over FILE, and the directory flushed too, so that FILE is
// always a whole state and keeps it through a crash once this returns. A
// state FILE already holds is not written again, unless `always`. When
// FILE cannot take it, the state goes back to the one last saved, *error
// says why, and the result is false. Without --state, true at once.
//
// After every write, and before the lock is let go and the write is
// answered, the dispatcher calls it (Exchange::save()): a caller holding
// its answer finds the change in FILE, and no other caller sees a change
// FILE does not hold. A write it refuses is answered kNotSaved.
bool save_state(std::string* error, bool always = false);
// -116: the server's resources did not suffice.
constexpr int32_t kNotSaved = TALVANE_ADMIN_E_NO_MEMORY;

// The whole state as one object, a member per family, and back; load_all
// throws StateError, and a member no family knows is one.
Json save_all();
void load_all(const Json& state);

}  // namespace sim
