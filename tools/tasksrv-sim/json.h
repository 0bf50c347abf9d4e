// A small JSON value with a writer and a reader, for the simulator's
// state file. Numbers are integers (the state holds no fractions);
// strings are bytes, written as they are with control bytes escaped, and
// \uXXXX escapes read as UTF-8. Object members keep their order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim::json {

class Value {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Value() = default;
  static Value boolean(bool b);
  static Value number(int64_t n);
  static Value string(std::string s);
  static Value array();
  static Value object();

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  bool as_bool() const { return boolean_; }
  int64_t as_number() const { return number_; }
  const std::string& as_string() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  const std::vector<std::pair<std::string, Value>>& members() const { return members_; }

  // Builders: push to an array, set a member of an object (replacing one
  // of the same key). Both return *this.
  Value& push(Value v);
  Value& set(const std::string& key, Value v);
  // The member `key` of an object, or null when absent or not an object.
  const Value* find(const std::string& key) const;

 private:
  Kind kind_ = Kind::kNull;
  bool boolean_ = false;
  int64_t number_ = 0;
  std::string text_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> members_;
};

// The text of `v`, indented two spaces a level, ending in a line end.
std::string write(const Value& v);

// Reads a whole document. On failure *error says where ("line L, column
// C: ...") and *out is left as it was.
bool parse(const std::string& text, Value* out, std::string* error);

// The name of a kind, for messages ("an object", "a string").
const char* kind_name(Value::Kind kind);

// Typed members of an object, for loaders. A member that is absent leaves
// *out as it was and is no error unless `required`; one of another kind
// (or a number beyond int32) is, and *error then names the key.
bool member(const Value& object, const char* key, int32_t* out, std::string* error,
            bool required = false);
bool member(const Value& object, const char* key, bool* out, std::string* error,
            bool required = false);
bool member(const Value& object, const char* key, std::string* out, std::string* error,
            bool required = false);
// The member `key` of `kind` (an array or an object) into *out: null
// when absent (no error unless `required`); false when of another kind.
bool member(const Value& object, const char* key, Value::Kind kind, const Value** out,
            std::string* error, bool required = false);

}  // namespace sim::json
