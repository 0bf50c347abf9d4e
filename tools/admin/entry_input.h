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

// Reads the entries of `text`.
//
// JSON when its first non-blank character is '[' or '{': an array of
// {"name", "value1", "value2"} objects, bare or as the "entries" of an
// object, as --json acl get prints it (also one server's row of it with
// --servers). An entry's "nameHex" (the name's
// bytes in hexadecimal) stands for its name when present. A key twice in
// one object, an unknown member of an entry, a failed or (unless
// `partialAllowed`) partial list ("code" nonzero, "complete": false) are
// refused.
//
// CSV otherwise: name,value1,value2 a record; an optional heading record,
// blank lines and lines starting with '#' skipped; a name in double quotes
// may hold commas, quotes (written "") and line ends; the bytes of a name
// are taken as they are.
//
// A name must hold 1 to `nameLimit` bytes and no NUL. On failure *error
// says where (line and column, line, or entry) and what, and nothing is
// kept.
bool read_entries(const std::string& text, size_t nameLimit, bool partialAllowed,
                  std::vector<InputEntry>* out, std::string* error);

// A name as a CSV field that read_entries reads back as the same bytes.
std::string csv_field(const std::string& name);

}  // namespace console
