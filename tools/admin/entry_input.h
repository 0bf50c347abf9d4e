// Entries for acl set, read from CSV or JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace console {

struct InputEntry {
  std::string name;
  int32_t value1;
  int32_t value2;
};

// Reads the entries of `text`: JSON when its first non-blank character is
// '[' or '{' (an array of {"name", "value1", "value2"} objects, bare or
// as the "entries" of an object, as --json acl get prints it), CSV
// otherwise (name,value1,value2 a line; an optional heading line, blank
// lines and '#' lines skipped; a name may be quoted, "" inside quotes
// standing for one quote). A name must hold 1 to `nameLimit` bytes and no
// NUL. On failure *error says where and what, and nothing is kept.
bool read_entries(const std::string& text, size_t nameLimit, std::vector<InputEntry>* out,
                  std::string* error);

}  // namespace console
