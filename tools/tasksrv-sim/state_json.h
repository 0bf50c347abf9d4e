// The state file's JSON, read strictly: every member known, every value
// of its kind and range, no key twice. A fault throws StateError naming
// the JSON pointer of the value ("/security/acl/0/value2: missing").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sim {

using Json = nlohmann::ordered_json;

// The most entries one list of a host's state holds (the ACL, the task
// definitions, the running tasks, the subsystems, rights and roles): a
// write past it is answered -116 (the server's memory) and changes
// nothing, and a state file with a longer list is refused.
constexpr size_t kMostListEntries = 100000;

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

// Each item of array `key` of `object`, an object of the members `known`,
// through `read(item, itemPath)`; a list that is absent keeps *out as it
// was, and *out is replaced only once every item was read.
template <class Item, class Read>
void read_items(const Json& object, const std::string& path, const char* key,
                std::initializer_list<const char*> known, std::vector<Item>* out, Read read) {
  auto list = object.find(key);
  if (list == object.end()) return;
  std::string where = child_path(path, key);
  expect_array(*list, where);
  if (list->size() > kMostListEntries)
    throw StateError(where + ": more than " + std::to_string(kMostListEntries) + " entries");
  std::vector<Item> taken;
  taken.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    std::string at = child_path(where, i);
    expect_object((*list)[i], at, known);
    taken.push_back(read((*list)[i], at));
  }
  *out = std::move(taken);
}

}  // namespace sim
