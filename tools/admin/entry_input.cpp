#include "entry_input.h"

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>

#include "console.h"

namespace console {
namespace {

struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}

  bool document(Json* out) {
    if (!value(out, 0)) return false;
    space();
    return at_ == s_.size();
  }

 private:
  void space() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  bool literal(const char* word) {
    size_t n = std::strlen(word);
    if (s_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  bool string(std::string* out) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    ++at_;
    while (at_ < s_.size()) {
      char c = s_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at_ >= s_.size()) return false;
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
          if (s_.size() - at_ < 4) return false;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            char h = s_[at_++];
            code <<= 4;
            if (h >= '0' && h <= '9')
              code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
              code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              code |= static_cast<unsigned>(h - 'A' + 10);
            else
              return false;
          }
          if (code < 0x80) {
            out->push_back(static_cast<char>(code));
          } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
          } else {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
          }
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool value(Json* out, int depth) {
    if (depth > 32) return false;
    space();
    if (at_ >= s_.size()) return false;
    char c = s_[at_];
    if (c == '{') {
      out->kind = Json::kObject;
      ++at_;
      space();
      if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
      for (;;) {
        space();
        std::string key;
        if (!string(&key)) return false;
        space();
        if (at_ >= s_.size() || s_[at_++] != ':') return false;
        if (!value(&out->members[key], depth + 1)) return false;
        space();
        if (at_ >= s_.size()) return false;
        char d = s_[at_++];
        if (d == '}') return true;
        if (d != ',') return false;
      }
    }
    if (c == '[') {
      out->kind = Json::kArray;
      ++at_;
      space();
      if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
      for (;;) {
        out->items.emplace_back();
        if (!value(&out->items.back(), depth + 1)) return false;
        space();
        if (at_ >= s_.size()) return false;
        char d = s_[at_++];
        if (d == ']') return true;
        if (d != ',') return false;
      }
    }
    if (c == '"') {
      out->kind = Json::kString;
      return string(&out->text);
    }
    if (literal("true")) return out->kind = Json::kBool, out->boolean = true, true;
    if (literal("false")) return out->kind = Json::kBool, true;
    if (literal("null")) return true;
    size_t start = at_;
    while (at_ < s_.size() && std::strchr("+-0123456789.eE", s_[at_]) != nullptr) ++at_;
    if (start == at_) return false;
    out->kind = Json::kNumber;
    std::istringstream in(s_.substr(start, at_ - start));
    return static_cast<bool>(in >> out->number);
  }

  const std::string& s_;
  size_t at_ = 0;
};

bool json_int(const Json& j, int32_t* out) {
  if (j.kind != Json::kNumber || j.number < -2147483648.0 || j.number > 4294967295.0 ||
      j.number != static_cast<double>(static_cast<int64_t>(j.number)))
    return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(j.number)));
  return true;
}

bool check_name(const std::string& name, size_t limit, const std::string& where,
                std::string* error) {
  if (name.empty()) return *error = where + ": the name is empty", false;
  if (name.find('\0') != std::string::npos) return *error = where + ": the name holds a NUL", false;
  if (name.size() > limit) {
    *error = where + ": the name \"" + name + "\" is " + std::to_string(name.size()) +
             " bytes; at most " + std::to_string(limit) + " fit";
    return false;
  }
  return true;
}

bool read_json(const std::string& text, size_t limit, std::vector<InputEntry>* out,
               std::string* error) {
  Json doc;
  if (!JsonReader(text).document(&doc)) return *error = "the input is not valid JSON", false;
  const Json* list = &doc;
  if (doc.kind == Json::kObject) {
    auto it = doc.members.find("entries");
    if (it == doc.members.end()) return *error = "the JSON object has no \"entries\"", false;
    list = &it->second;
  }
  if (list->kind != Json::kArray) return *error = "the entries are not a JSON array", false;
  for (size_t i = 0; i < list->items.size(); ++i) {
    const Json& item = list->items[i];
    std::string where = "entry " + std::to_string(i + 1);
    if (item.kind != Json::kObject) return *error = where + ": not an object", false;
    InputEntry e{};
    auto name = item.members.find("name");
    if (name == item.members.end() || name->second.kind != Json::kString)
      return *error = where + ": \"name\" is missing or not a string", false;
    const char* keys[2] = {"value1", "value2"};
    int32_t* values[2] = {&e.value1, &e.value2};
    for (int k = 0; k < 2; ++k) {
      auto v = item.members.find(keys[k]);
      if (v == item.members.end() || !json_int(v->second, values[k]))
        return *error = where + ": \"" + keys[k] + "\" is missing or not a 32-bit integer", false;
    }
    e.name = name->second.text;
    if (!check_name(e.name, limit, where, error)) return false;
    out->push_back(e);
  }
  return true;
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The fields of one CSV line; false for an unterminated quote.
bool csv_fields(const std::string& line, std::vector<std::string>* fields) {
  size_t at = 0;
  for (;;) {
    std::string field;
    size_t start = line.find_first_not_of(" \t", at);
    if (start != std::string::npos && line[start] == '"') {
      size_t i = start + 1;
      for (;; ++i) {
        if (i >= line.size()) return false;
        if (line[i] != '"') {
          field += line[i];
        } else if (line.size() - i > 1 && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          break;
        }
      }
      size_t comma = line.find(',', i + 1);
      if (!trimmed(
               line.substr(i + 1, comma == std::string::npos ? std::string::npos : comma - i - 1))
               .empty())
        return false;  // text after the closing quote
      fields->push_back(field);
      if (comma == std::string::npos) return true;
      at = comma + 1;
    } else {
      size_t comma = line.find(',', at);
      fields->push_back(
          trimmed(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
      if (comma == std::string::npos) return true;
      at = comma + 1;
    }
  }
}

bool lower_is(const std::string& s, const char* word) {
  if (s.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != word[i]) return false;
  return true;
}

bool read_csv(const std::string& text, size_t limit, std::vector<InputEntry>* out,
              std::string* error) {
  std::istringstream in(text);
  std::string line;
  bool first = true;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string bare = trimmed(line);
    if (bare.empty() || bare[0] == '#') continue;
    std::string where = "line " + std::to_string(number);
    std::vector<std::string> f;
    if (!csv_fields(line, &f)) return *error = where + ": a quoted name is not closed", false;
    bool heading = first && f.size() == 3 && lower_is(f[0], "name") && lower_is(f[1], "value1") &&
                   lower_is(f[2], "value2");
    first = false;
    if (heading) continue;
    if (f.size() != 3)
      return *error =
                 where + ": " + std::to_string(f.size()) + " fields where name,value1,value2 are 3",
             false;
    InputEntry e{};
    if (!console::parse_int32(f[1], &e.value1))
      return *error = where + ": value1 \"" + f[1] + "\" is not a 32-bit integer", false;
    if (!console::parse_int32(f[2], &e.value2))
      return *error = where + ": value2 \"" + f[2] + "\" is not a 32-bit integer", false;
    e.name = f[0];
    if (!check_name(e.name, limit, where, error)) return false;
    out->push_back(e);
  }
  if (out->empty())
    return *error = "no entries in the CSV input (an empty list is set from the JSON [])", false;
  return true;
}

}  // namespace

bool read_entries(const std::string& text, size_t nameLimit, std::vector<InputEntry>* out,
                  std::string* error) {
  std::vector<InputEntry> entries;
  size_t start = text.find_first_not_of(" \t\r\n");
  bool json = start != std::string::npos && (text[start] == '[' || text[start] == '{');
  if (!(json ? read_json(text, nameLimit, &entries, error)
             : read_csv(text, nameLimit, &entries, error)))
    return false;
  *out = std::move(entries);
  return true;
}

}  // namespace console
