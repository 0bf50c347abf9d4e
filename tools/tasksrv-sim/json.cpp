/*
 * Builds, writes and reads a tree of JSON values. write() walks the tree recursively and chooses
 * for each array or object whether it goes on one line. parse() runs a Reader, a recursive descent
 * over the text with one shared position, which builds the tree through the factories, push() and
 * set(). The member() functions then take typed fields out of an object through typed(), which
 * tells an absent key from one of the wrong kind.
 */
#include "json.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace sim::json {

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::kBool;
  v.boolean_ = b;
  return v;
}

Value Value::number(int64_t n) {
  Value v;
  v.kind_ = Kind::kNumber;
  v.number_ = n;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::kString;
  v.text_ = std::move(s);
  return v;
}

Value Value::array() {
  Value v;
  v.kind_ = Kind::kArray;
  return v;
}

Value Value::object() {
  Value v;
  v.kind_ = Kind::kObject;
  return v;
}

Value& Value::push(Value v) {
  items_.push_back(std::move(v));
  return *this;
}

// Looks through the members in order, so a replaced key keeps its first place: setting a, b and
// then a again leaves a, with its new value, before b. The kind is not checked: on a value that is
// not an object the member is stored, but find() and write() pass over it.
Value& Value::set(const std::string& key, Value v) {
  for (auto& m : members_) {
    if (m.first == key) {
      m.second = std::move(v);
      return *this;
    }
  }
  members_.emplace_back(key, std::move(v));
  return *this;
}

// The pointer goes into members_, so a later set() on this object may leave it dangling.
const Value* Value::find(const std::string& key) const {
  if (kind_ != Kind::kObject) return nullptr;
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

const char* kind_name(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return "a boolean";
    case Value::Kind::kNumber:
      return "a number";
    case Value::Kind::kString:
      return "a string";
    case Value::Kind::kArray:
      return "an array";
    case Value::Kind::kObject:
      return "an object";
  }
  return "?";
}

namespace {

void write_string(std::string* out, const std::string& s) {
  out->push_back('"');
  for (char ch : s) {
    // Unsigned, since where char is signed a UTF-8 byte such as 0xC3 would be negative, pass for a
    // control byte below 0x20 and be escaped.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          *out += escaped;
        } else {
          out->push_back(ch);
        }
    }
  }
  out->push_back('"');
}

bool scalar(const Value& v) { return !v.is(Value::Kind::kArray) && !v.is(Value::Kind::kObject); }

// Arrays of scalars, and objects of scalars inside an array, go on one
// line; everything else one item a line.
bool flat(const Value& v, bool inArray) {
  if (v.is(Value::Kind::kArray)) {
    for (const Value& item : v.items())
      if (!scalar(item)) return false;
    return true;
  }
  if (v.is(Value::Kind::kObject) && inArray) {
    for (const auto& m : v.members())
      if (!scalar(m.second)) return false;
    return true;
  }
  return false;
}

// depth counts the levels around v: items are indented by two spaces times depth + 1, the closing
// bracket by two times depth. In {"a": [1, 2], "b": [{"c": 3}]} the array of a stays on the line
// of its key, while the object in b gets its own line, indented by four, and the bracket after it
// is indented by two.
void write_value(std::string* out, const Value& v, int depth, bool inArray = false) {
  std::string indent(static_cast<size_t>(depth + 1) * 2, ' ');
  std::string closing(static_cast<size_t>(depth) * 2, ' ');
  switch (v.kind()) {
    case Value::Kind::kNull:
      *out += "null";
      break;
    case Value::Kind::kBool:
      *out += v.as_bool() ? "true" : "false";
      break;
    case Value::Kind::kNumber:
      *out += std::to_string(v.as_number());
      break;
    case Value::Kind::kString:
      write_string(out, v.as_string());
      break;
    case Value::Kind::kArray:
      if (v.items().empty()) {
        *out += "[]";
      } else if (flat(v, inArray)) {
        *out += "[";
        for (size_t i = 0; i < v.items().size(); ++i) {
          if (i != 0) *out += ", ";
          write_value(out, v.items()[i], depth + 1);
        }
        *out += "]";
      } else {
        *out += "[\n";
        for (size_t i = 0; i < v.items().size(); ++i) {
          *out += indent;
          write_value(out, v.items()[i], depth + 1, true);
          *out += i < v.items().size() - 1 ? ",\n" : "\n";
        }
        *out += closing + "]";
      }
      break;
    case Value::Kind::kObject:
      // Tested before flat(), which is false for an empty object outside an array and would lead
      // to braces on two lines.
      if (v.members().empty()) {
        *out += "{}";
        break;
      }
      if (flat(v, inArray)) {
        *out += "{";
        for (size_t i = 0; i < v.members().size(); ++i) {
          if (i != 0) *out += ", ";
          write_string(out, v.members()[i].first);
          *out += ": ";
          write_value(out, v.members()[i].second, depth + 1);
        }
        *out += "}";
        break;
      }
      *out += "{\n";
      for (size_t i = 0; i < v.members().size(); ++i) {
        *out += indent;
        write_string(out, v.members()[i].first);
        *out += ": ";
        write_value(out, v.members()[i].second, depth + 1);
        *out += i < v.members().size() - 1 ? ",\n" : "\n";
      }
      *out += closing + "}";
      break;
  }
}

}  // namespace

std::string write(const Value& v) {
  std::string out;
  write_value(&out, v, 0);
  out += "\n";
  return out;
}

// The reading methods start at at_ and move it past what they accept; on failure they return false
// and leave at_ near the trouble, for where() to report. at_ and problem_ are not reset, so one
// Reader reads one document.
class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  bool document(Value* out, std::string* error) {
    // value() fills its target as it goes, so a local takes the half-built tree if it fails.
    Value v;
    if (!value(&v, 0) || (space(), at_ != s_.size() && fail("text after the document"))) {
      *error = where() + ": " + problem_;
      return false;
    }
    *out = std::move(v);
    return true;
  }

 private:
  // Bounds the recursion of value(), and so the stack: the outermost value has depth 0, so 65
  // arrays may nest, and an item in the innermost is refused.
  static constexpr int kDeepest = 64;

  bool fail(const char* what) {
    if (problem_.empty()) problem_ = what;
    return false;
  }

  // Counts from the start of the text, which is cheap enough for something done once, on failure.
  // Columns count bytes, so a two-byte UTF-8 character moves the column by two.
  std::string where() const {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  void space() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }

  // Near the end of the text compare() sees fewer than n characters and finds no match, so no
  // length check is needed. at_ moves only on a match, which lets value() try one word after
  // another.
  bool literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }

  // The first byte tells the length in its high bits, and each later one carries six bits of the
  // code: 0xE9 becomes 0xC3 0xA9, and 0x20AC becomes 0xE2 0x82 0xAC.
  static void put_utf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  bool hex4(uint32_t* code) {
    if (s_.size() - at_ < 4) return fail("a short \\u escape");
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      char h = s_[at_++];
      *code <<= 4;
      if (h >= '0' && h <= '9') {
        *code |= static_cast<uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        *code |= static_cast<uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        *code |= static_cast<uint32_t>(h - 'A' + 10);
      } else {
        return fail("a bad \\u escape");
      }
    }
    return true;
  }

  // Appends the decoded text to *out, which the callers pass in empty, and leaves at_ just after
  // the closing quote.
  bool string(std::string* out) {
    if (at_ >= s_.size() || s_[at_] != '"') return fail("a string expected");
    ++at_;
    while (at_ < s_.size()) {
      char c = s_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // A backslash as the last byte leaves the loop and is reported as an unterminated string.
      if (at_ >= s_.size()) break;
      char e = s_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out->push_back(e);
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t code = 0;
          if (!hex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
            at_ += 2;
            uint32_t low = 0;
            if (!hex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a broken surrogate pair");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          put_utf8(out, code);
          break;
        }
        default:
          return fail("a bad escape");
      }
    }
    return fail("an unterminated string");
  }

  bool number(Value* out) {
    size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    size_t digits = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    if (at_ == digits) return fail("a value expected");
    if (at_ < s_.size() && (s_[at_] == '.' || s_[at_] == 'e' || s_[at_] == 'E'))
      return fail("only integers are kept");
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    long long n = std::strtoll(s_.c_str() + start, nullptr, 10);
    if (errno == ERANGE) return fail("a number out of range");
    *out = Value::number(n);
    return true;
  }

  // The first character picks the form. Whatever fits no other form goes to number(), whose "a
  // value expected" thus also covers stray characters and the bracket after the comma in [1,].
  bool value(Value* out, int depth) {
    if (depth > kDeepest) return fail("nested too deeply");
    space();
    if (at_ >= s_.size()) return fail("a value expected");
    char c = s_[at_];
    if (c == '{') {
      *out = Value::object();
      ++at_;
      space();
      if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
      for (;;) {
        space();
        std::string key;
        if (!string(&key)) return false;
        space();
        if (at_ >= s_.size() || s_[at_] != ':') return fail("':' expected");
        ++at_;
        Value member;
        if (!value(&member, depth + 1)) return false;
        // A repeated key replaces the earlier value: {"a": 1, "a": 2} reads as a single a of 2.
        out->set(key, std::move(member));
        space();
        if (at_ >= s_.size()) return fail("',' or '}' expected");
        char d = s_[at_++];
        if (d == '}') return true;
        if (d != ',') return --at_, fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      *out = Value::array();
      ++at_;
      space();
      if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
      for (;;) {
        Value item;
        if (!value(&item, depth + 1)) return false;
        out->push(std::move(item));
        space();
        if (at_ >= s_.size()) return fail("',' or ']' expected");
        char d = s_[at_++];
        if (d == ']') return true;
        // Steps back so that where() points at the wrong character itself: [1 2] is reported at
        // column 4, where the 2 stands.
        if (d != ',') return --at_, fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      std::string text;
      if (!string(&text)) return false;
      *out = Value::string(std::move(text));
      return true;
    }
    if (literal("true")) return *out = Value::boolean(true), true;
    if (literal("false")) return *out = Value::boolean(false), true;
    if (literal("null")) return *out = Value(), true;
    return number(out);
  }

  // A reference, so the text must outlive the Reader; in parse() both last until the call returns.
  const std::string& s_;
  size_t at_ = 0;
  std::string problem_;
};

bool parse(const std::string& text, Value* out, std::string* error) {
  return Reader(text).document(out, error);
}

namespace {

// The member `key` if it is there and of `kind`; null otherwise, with
// *bad set when it is there but of another kind.
const Value* typed(const Value& object, const char* key, Value::Kind kind, bool required,
                   std::string* error, bool* bad) {
  *bad = false;
  const Value* v = object.find(key);
  if (v == nullptr) {
    if (required) *error = std::string(key) + ": missing";
    *bad = required;
    return nullptr;
  }
  // A member written as null counts as present, so it fails here when another kind is wanted,
  // required or not.
  if (!v->is(kind)) {
    *error = std::string(key) + ": expected " + kind_name(kind) + ", found " + kind_name(v->kind());
    *bad = true;
    return nullptr;
  }
  return v;
}

}  // namespace

bool member(const Value& object, const char* key, int32_t* out, std::string* error, bool required) {
  bool bad = false;
  const Value* v = typed(object, key, Value::Kind::kNumber, required, error, &bad);
  if (v == nullptr) return !bad;
  // Compared in 64 bits before the cast, which would change a larger value: 2147483647 is kept,
  // 2147483648 refused.
  if (v->as_number() < std::numeric_limits<int32_t>::min() ||
      v->as_number() > std::numeric_limits<int32_t>::max()) {
    *error = std::string(key) + ": beyond a 32-bit integer";
    return false;
  }
  *out = static_cast<int32_t>(v->as_number());
  return true;
}

bool member(const Value& object, const char* key, bool* out, std::string* error, bool required) {
  bool bad = false;
  const Value* v = typed(object, key, Value::Kind::kBool, required, error, &bad);
  if (v != nullptr) *out = v->as_bool();
  return !bad;
}

bool member(const Value& object, const char* key, std::string* out, std::string* error,
            bool required) {
  bool bad = false;
  const Value* v = typed(object, key, Value::Kind::kString, required, error, &bad);
  if (v != nullptr) *out = v->as_string();
  return !bad;
}

// Unlike the other overloads this one sets *out in each case, to null when the member is absent or
// of another kind. The pointer goes into object, so it holds only while that object lives
// unchanged.
bool member(const Value& object, const char* key, Value::Kind kind, const Value** out,
            std::string* error, bool required) {
  bool bad = false;
  *out = typed(object, key, kind, required, error, &bad);
  return !bad;
}

}  // namespace sim::json
