// The state file's JSON, read strictly: every member known, every value
// of its kind and range, no key twice. A fault throws StateError naming
// the JSON pointer of the value ("/security/acl/0/value2: missing").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace sim {

using Json = nlohmann::ordered_json;

struct StateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses a whole document; a syntax fault or a duplicate key throws
// StateError with the place ("line L, column C: ..." or the key's path).
Json parse_state_text(const std::string& text);

// The state file's text: indented two spaces, one line end at the end.
std::string state_text(const Json& state);

// A path one step below `path`, the step escaped as JSON pointers are.
std::string child_path(const std::string& path, const std::string& key);
std::string child_path(const std::string& path, size_t index);

// An object at `path` whose members all are among `known`.
void expect_object(const Json& value, const std::string& path,
                   std::initializer_list<const char*> known);
void expect_array(const Json& value, const std::string& path);

// Members of an object that expect_object checked. An absent member
// leaves *out as it was unless `required`.
void read_member(const Json& object, const std::string& path, const char* key, int32_t* out,
                 bool required = false);
void read_member(const Json& object, const std::string& path, const char* key, bool* out,
                 bool required = false);
// Texts are bytes: a JSON string when they are UTF-8, else {"hex": "..."}.
void read_member(const Json& object, const std::string& path, const char* key, std::string* out,
                 bool required = false);
int32_t read_int32(const Json& value, const std::string& path);
std::string read_text(const Json& value, const std::string& path);
Json text_value(const std::string& bytes);

}  // namespace sim
