/*
 * Turns the text of a state file into JSON and back, and takes typed values out of it, stopping at
 * the first fault with a StateError. Text goes through parse_state_text, which parses it and then
 * walks it again for repeated keys. Callers check a container with expect_object or expect_array,
 * then take its members with read_member, which leaves the value's kind and range to checks such
 * as read_int32 and read_text. The path of a value is passed down beside it and grows through
 * child_path, so a fault deep in a list can name its place. On the way out text_value makes byte
 * strings fit for JSON and state_text lays out the whole. Nothing is kept between calls.
 */
#include "state_json.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace sim {
namespace {

// The empty path is the document itself and is shown as "/".
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw StateError((path.empty() ? std::string("/") : path) + ": " + what);
}

const char* kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::number_float:
      return "a fraction";
    default:
      return "a number";
  }
}

// -1 for anything but a hex digit, which read_text tests before it joins two digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the parser is, for the path of a duplicate key.
struct Frame {
  // Picks which of key and index names the current step.
  bool object;
  // Keys seen in this one object; sibling or nested objects may use the same key.
  std::set<std::string> keys;
  std::string key;
  // Starts before the first item, so the first value in the array makes it 0.
  long index = -1;
};

std::string path_of(const std::vector<Frame>& frames, size_t depth) {
  std::string path;
  for (size_t i = 0; i < depth && i < frames.size(); ++i)
    path = frames[i].object ? child_path(path, frames[i].key)
                            : child_path(path, static_cast<size_t>(frames[i].index));
  return path;
}

}  // namespace

// One pass over the key, so the "~" of an escape is not escaped again: "a/b~" under "/x" gives
// "/x/a~1b~0".
std::string child_path(const std::string& path, const std::string& key) {
  std::string out = path + "/";
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::string child_path(const std::string& path, size_t index) {
  return path + "/" + std::to_string(index);
}

namespace {

// A pass over the document that stops at the first key given twice, with
// its path. Kept apart from the parse itself: the DOM parser's callback
// form costs a walk of the enclosing array at each object's end, which
// makes a long list quadratic.
class DuplicateKeys : public nlohmann::json_sax<Json> {
 public:
  // Empty can stand for "none" because a path has at least one "/", even for an empty key.
  std::string duplicate;  // the path of the first key given twice, or ""

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  // The key is stored in the frame before the test, so path_of ends with the repeated key itself.
  // In {"a":[5,{"b":1,"b":2}]} the path is "/a/1/b". Returning false ends the parse there.
  bool key(string_t& key) override {
    Frame& f = frames_.back();
    f.key = key;
    if (f.keys.insert(key).second) return true;
    duplicate = path_of(frames_, frames_.size());
    return false;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A value (or container) that starts inside an array takes the next index.
  bool value() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }
  // The container is counted in its parent array before its own frame is pushed; the other way
  // round, it would count itself.
  bool open(bool object) {
    value();
    frames_.push_back({object, {}, {}});
    return true;
  }
  bool close() {
    if (!frames_.empty()) frames_.pop_back();
    return true;
  }
  std::vector<Frame> frames_;
};

}  // namespace

Json parse_state_text(const std::string& text) {
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // e.what() reads "[json.exception.parse_error.101] parse error at line L, column C: ..."
    std::string what = e.what();
    size_t at = what.find("line ");
    throw StateError(at == std::string::npos ? what : what.substr(at));
  } catch (const Json::exception& e) {  // a number beyond every integer and double
    std::string what = e.what();
    size_t at = what.find("] ");
    throw StateError(at == std::string::npos ? what : what.substr(at + 2));
  }
  // The parse above keeps no trace of a repeated key, so the text is walked again. By now it is
  // known to be well formed, and the result is read from `duplicate`, not from the return value.
  DuplicateKeys keys;
  Json::sax_parse(text, &keys);
  if (!keys.duplicate.empty()) fail(keys.duplicate, "a key given twice");
  return parsed;
}

// dump throws on a string that is not UTF-8, so byte texts must have gone through text_value
// first.
std::string state_text(const Json& state) { return state.dump(2) + "\n"; }

// Refuses unknown members only; a missing one is found by read_member when it is required.
void expect_object(const Json& value, const std::string& path,
                   std::initializer_list<const char*> known) {
  if (!value.is_object()) fail(path, std::string("expected an object, found ") + kind_of(value));
  for (const auto& member : value.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || member.key() == k;
    if (!ok) fail(child_path(path, member.key()), "unknown member");
  }
}

void expect_array(const Json& value, const std::string& path) {
  if (!value.is_array()) fail(path, std::string("expected an array, found ") + kind_of(value));
}

namespace {
// The pointer refers into `object` and lasts no longer than it. A member that is present but null
// is found, so it fails as the wrong kind and does not count as absent.
const Json* find(const Json& object, const std::string& path, const char* key, bool required) {
  auto it = object.find(key);
  if (it != object.end()) return &*it;
  if (required) fail(child_path(path, key), "missing");
  return nullptr;
}
}  // namespace

void read_member(const Json& object, const std::string& path, const char* key, int32_t* out,
                 bool required) {
  const Json* v = find(object, path, key, required);
  if (v != nullptr) *out = read_int32(*v, child_path(path, key));
}

int32_t read_int32(const Json& v, const std::string& path) {
  // A whole number past 64 bits reads as a double: too large, not a fraction.
  if (v.is_number_float()) {
    // 1e20 is reported as beyond the range, while 1.5 and also 5.0 go on to the next check and are
    // refused as fractions.
    double d = v.get<double>();
    if (std::isfinite(d) && std::floor(d) == d &&
        (d > std::numeric_limits<int32_t>::max() || d < std::numeric_limits<int32_t>::min()))
      fail(path, "beyond a 32-bit integer");
  }
  if (!v.is_number_integer()) fail(path, std::string("expected an integer, found ") + kind_of(v));
  // Unsigned values are compared as unsigned: 18446744073709551615 read as int64_t would become -1
  // and seem to fit.
  bool fits = v.is_number_unsigned()
                  ? v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                  : v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                        v.get<int64_t>() <= std::numeric_limits<int32_t>::max();
  if (!fits) fail(path, "beyond a 32-bit integer");
  return static_cast<int32_t>(v.get<int64_t>());
}

void read_member(const Json& object, const std::string& path, const char* key, bool* out,
                 bool required) {
  const Json* v = find(object, path, key, required);
  if (v == nullptr) return;
  if (!v->is_boolean())
    fail(child_path(path, key), std::string("expected true or false, found ") + kind_of(*v));
  *out = v->get<bool>();
}

void read_member(const Json& object, const std::string& path, const char* key, std::string* out,
                 bool required) {
  const Json* v = find(object, path, key, required);
  if (v != nullptr) *out = read_text(*v, child_path(path, key));
}

std::string read_text(const Json& value, const std::string& path) {
  if (value.is_string()) return value.get<std::string>();
  // Exactly the one member "hex" is accepted; an object with anything beside it falls through to
  // the last fail.
  if (value.is_object() && value.size() == 1 && value.contains("hex") && value["hex"].is_string()) {
    const std::string& hex = value["hex"].get_ref<const std::string&>();
    if (hex.size() % 2 != 0) fail(child_path(path, "hex"), "an even number of hex digits expected");
    std::string bytes;
    // Two digits make a byte, high half first: "c3" gives 12 << 4 | 3 = 195. The even length
    // checked above keeps i + 1 inside the text, and empty hex gives an empty text.
    for (size_t i = 0; i < hex.size(); i += 2) {
      int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
      if (hi < 0 || lo < 0) fail(child_path(path, "hex"), "not hex digits");
      bytes.push_back(static_cast<char>(hi << 4 | lo));
    }
    return bytes;
  }
  fail(path, std::string("expected a string or {\"hex\": ...}, found ") + kind_of(value));
}

// The inverse of read_text: the single byte 0xff, which is not UTF-8, becomes {"hex": "ff"} and
// reads back as the same byte.
Json text_value(const std::string& bytes) {
  Json text = bytes;
  try {
    (void)text.dump();  // the writer's own check: the bytes are UTF-8
    return text;
  } catch (const Json::type_error&) {
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, since a negative char would give a negative index into kDigits.
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return Json{{"hex", hex}};
}

}  // namespace sim
