/*
 * Turns the text of an entry list, in JSON or CSV, into InputEntry records, and writes a name back
 * as a CSV field. read_entries looks at the first character that is not blank and hands the whole
 * text to read_json or read_csv. Both build an entry from a name and two 32-bit values, put the
 * name through check_name and stop at the first error. The records gather in a local list that
 * reaches the caller once the whole text has passed. csv_field quotes the names that the reading
 * side would otherwise trim, split or skip.
 */
#include "entry_input.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "numbers.h"
#include "talvane_engine.h"
#include "texts.h"

namespace console {
namespace {

using nlohmann::json;

// `limit` counts bytes, not characters, and a name of exactly `limit` bytes passes. The NUL test
// matters because a JSON escape or the hex pair 00 can put one inside a std::string.
bool check_name(const std::string& name, size_t limit, const std::string& where,
                std::string* error) {
  // The assignment binds tighter than the comma, so the reason is stored first and the expression
  // then yields false; many returns below use this form.
  if (name.empty()) return *error = where + ": the name is empty", false;
  if (name.find('\0') != std::string::npos) return *error = where + ": the name holds a NUL", false;
  if (name.size() > limit) {
    *error = where + ": the name \"" + safe(name) + "\" is " + std::to_string(name.size()) +
             " bytes; at most " + std::to_string(limit) + " fit";
    return false;
  }
  return true;
}

// ---- JSON ----

struct DuplicateKey {
  std::string key;
  size_t level;   // objects around the one that holds it
  size_t object;  // which object of that level, from 1
};

// An integer member as an int32_t field, by the engine's value rule; false
// with the reason in *error (a number beyond it named `what`), or with
// *error empty when it is no integer at all.
bool json_int(const json& j, const std::string& what, int32_t* out, std::string* error) {
  // The caller tells the two failures apart by this text: empty means no integer, as for 1.5 or
  // "7", and anything else is reported as the reason.
  error->clear();
  if (!j.is_number_integer()) return false;
  // The parser holds a large positive number as unsigned, and 9223372036854775808 would turn
  // negative in the int64_t below, so it is refused before the conversion.
  if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t{INT64_MAX}) {
    *error = what + ": " + j.dump() + " is beyond a 64-bit integer";
    return false;
  }
  const int64_t v = j.get<int64_t>();
  char message[256];
  if (talvane_engine_check_int(what.c_str(), TALVANE_ENGINE_INT32, v, message, sizeof message) !=
      0) {
    *error = message;
    return false;
  }
  *out = static_cast<int32_t>(v);
  return true;
}

// Appends to *bytes, so the caller starts with an empty string; "4142" gives the two bytes "AB".
// Empty input succeeds with no bytes, and check_name then refuses the empty name.
bool from_hex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    // strtol alone would accept a sign or a leading blank, as in "+1", so both characters are
    // tested first.
    if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
      return false;
    bytes->push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return true;
}

// nlohmann's message without its exception tag: "at line 1, column 5: ...".
std::string parse_message(const json::exception& e) {
  std::string text = e.what();
  // 12 is the length of "parse error ". Exceptions without those words, such as a number out of
  // range, are cut after the bracketed tag instead.
  size_t at = text.find("parse error ");
  if (at != std::string::npos) return safe(text.substr(at + 12));
  at = text.find("] ");
  return safe(at != std::string::npos ? text.substr(at + 2) : text);
}

bool read_json(const std::string& text, size_t limit, bool partialAllowed,
               std::vector<InputEntry>* out, std::string* error) {
  std::vector<std::set<std::string>> open;  // the keys of each object being read
  std::vector<size_t> objects;              // objects started at each level
  // Repeated keys have to be caught while parsing, since the finished document holds one value per
  // key. Levels come from `open`, which counts objects alone; the parser's own depth also counts
  // arrays and goes unused. Returning true keeps what was parsed.
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      if (objects.size() <= open.size()) objects.resize(open.size() + 1, 0);
      // The count is not reset when an object closes: in [{...},{...}] the second object finds
      // `open` empty again and makes objects[0] 2.
      ++objects[open.size()];
      open.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      open.pop_back();
    } else if (event == json::parse_event_t::key) {
      std::string key = parsed.get<std::string>();
      if (!open.back().insert(key).second)
        throw DuplicateKey{key, open.size() - 1, objects[open.size() - 1]};
    }
    return true;
  };
  json doc;
  try {
    doc = json::parse(text, watch);
  } catch (const json::parse_error& e) {
    return *error = "the input is not valid JSON: " + parse_message(e), false;
  } catch (const json::exception& e) {  // a number beyond every range
    return *error = "the input is not valid JSON: " + parse_message(e), false;
  } catch (const DuplicateKey& d) {
    // Entries are at level 0 in a bare array and at level 1 inside a top object. For
    // [{"value1":1,"value1":2}] the throw carries level 0 and object 1, giving "entry 1". The
    // search does find a character, because a repeated key means an object was opened.
    size_t entryLevel = text[text.find_first_not_of(" \t\r\n")] == '{' ? 1 : 0;
    std::string where = d.level == entryLevel ? "entry " + std::to_string(d.object)
                        : d.level == 0        ? "the top object"
                                              : "an object";
    return *error = where + ": the key \"" + safe(d.key) + "\" appears twice", false;
  }
  const json* list = &doc;
  if (doc.is_object()) {
    // acl get's JSON, or one server's row of it with --servers.
    static const std::set<std::string> known = {
        "code",       "message",           "complete", "entryCount", "totalCount", "entries",
        "unwritable", "namesFillingField", "server",   "outcome",    "sent",       "diagnosis"};
    for (const auto& m : doc.items())
      if (known.count(m.key()) == 0)
        return *error = "the JSON object has an unknown member \"" + safe(m.key()) + "\"", false;
    // A code that is not a number, such as null or "0", is refused too; a missing one passes.
    if (doc.contains("code") && !(doc["code"].is_number() && doc["code"] == 0))
      return *error = "the JSON is the answer of a failed call (\"code\" is not 0)", false;
    if (doc.contains("complete") && doc["complete"] == false && !partialAllowed)
      return *error = "the list is partial (\"complete\": false); --partial sets it anyway", false;
    if (!doc.contains("entries")) return *error = "the JSON object has no \"entries\"", false;
    list = &doc["entries"];
  }
  if (!list->is_array()) return *error = "the entries are not a JSON array", false;
  for (size_t i = 0; i < list->size(); ++i) {
    const json& item = (*list)[i];
    std::string where = "entry " + std::to_string(i + 1);
    if (!item.is_object()) return *error = where + ": not an object", false;
    for (const auto& m : item.items())
      // "writable" marks, in acl get's JSON, a name no write takes back: the
      // name check below refuses it.
      if (m.key() != "name" && m.key() != "nameHex" && m.key() != "value1" && m.key() != "value2" &&
          m.key() != "writable")
        return *error = where + ": unknown member \"" + safe(m.key()) + "\"", false;
    InputEntry e{};
    // When both members are present nameHex wins and "name" is not looked at.
    if (item.contains("nameHex")) {
      const json& hex = item["nameHex"];
      if (!hex.is_string() || !from_hex(hex.get<std::string>(), &e.name))
        return *error = where + ": \"nameHex\" is not a string of hexadecimal byte pairs", false;
    } else if (item.contains("name") && item["name"].is_string()) {
      e.name = item["name"].get<std::string>();
    } else {
      return *error = where + ": \"name\" is missing or not a string", false;
    }
    const char* keys[2] = {"value1", "value2"};
    int32_t* values[2] = {&e.value1, &e.value2};
    for (int k = 0; k < 2; ++k) {
      std::string beyond;
      // A missing member skips json_int and leaves `beyond` empty, so it gets the same message as
      // one of the wrong type.
      if (!item.contains(keys[k]) || !json_int(item[keys[k]], keys[k], values[k], &beyond))
        return *error = where + ": " +
                        (beyond.empty()
                             ? "\"" + std::string(keys[k]) + "\" is missing or not a 32-bit integer"
                             : beyond),
               false;
    }
    if (!check_name(e.name, limit, where, error)) return false;
    out->push_back(e);
  }
  return true;
}

// ---- CSV ----

// A CSV field as an int32_t value (decimal or 0x hex), by the engine's
// value rule; false with the reason in *error.
bool csv_int(const std::string& field, const char* key, int32_t* out, std::string* error) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old value would look like a
  // failure. In the test below, field.empty() must come first: `end` is still null then.
  errno = 0;
  const long long v = field.empty() ? 0 : std::strtoll(field.c_str(), &end, 0);
  if (field.empty() || field.size() > 24 || errno != 0 || *end != '\0') {
    *error = std::string(key) + " \"" + safe(field) + "\" is not a 32-bit integer";
    return false;
  }
  char message[256];
  if (talvane_engine_check_int(key, TALVANE_ENGINE_INT32, v, message, sizeof message) != 0) {
    *error = message;
    return false;
  }
  *out = static_cast<int32_t>(v);
  return true;
}

// Carriage returns are not blanks here; callers drop a final one themselves.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// `word` must be lower case, since the folding is applied to `s` alone.
bool lower_is(const std::string& s, const char* word) {
  if (s.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != word[i]) return false;
  return true;
}

// Reads one record from text[*at]: its fields; *line goes on with the line
// ends passed. False, with *error, for a quote left open or text after a
// closing quote.
bool csv_record(const std::string& text, size_t* at, int* line, std::vector<std::string>* fields,
                std::string* error) {
  std::string field;
  // An unclosed quote runs to the end of the input and takes *line with it, so the error names the
  // line where the record began.
  int start = *line;
  for (;;) {
    // A field: blanks, then a quoted part or plain text up to a comma or line end.
    size_t i = *at;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Commas, blanks and line ends inside the quotes belong to the field, and a doubled quote
    // stands for one: "a""b" gives a"b.
    if (i < text.size() && text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size())
          return *error = "line " + std::to_string(start) + ": a quoted name is not closed", false;
        if (text[i] == '\n') ++*line;
        if (text[i] != '"') {
          field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
      if (i < text.size() && text[i] != ',' && text[i] != '\n')
        return *error = "line " + std::to_string(*line) + ": text after a closing quote", false;
    } else {
      // In plain text a quote after the first character is an ordinary character. The carriage
      // return goes before the trimming, so "5 " ahead of a CRLF line end gives "5".
      size_t end = text.find_first_of(",\n", i);
      if (end == std::string::npos) end = text.size();
      field = text.substr(i, end - i);
      if (!field.empty() && field.back() == '\r') field.pop_back();
      field = trimmed(field);
      i = end;
    }
    fields->push_back(field);
    field.clear();
    // Tested after the field is stored: a comma ending the input sends the loop round again, so
    // "a,1," gives three fields, the last one empty.
    if (i >= text.size()) {
      *at = i;
      return true;
    }
    if (text[i] == '\n') {
      *at = i + 1;
      ++*line;
      return true;
    }
    *at = i + 1;  // past the comma
  }
}

bool read_csv(const std::string& text, size_t limit, std::vector<InputEntry>* out,
              std::string* error) {
  size_t at = 0;
  int line = 1;
  bool first = true;
  while (at < text.size()) {
    // Looks ahead at one line to skip blank lines and # comments. Lines inside a quoted name are
    // consumed by csv_record, so a # starting one of them stays part of the name.
    size_t end = text.find('\n', at);
    std::string bare =
        trimmed(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (!bare.empty() && bare.back() == '\r') bare = trimmed(bare.substr(0, bare.size() - 1));
    if (bare.empty() || bare[0] == '#') {
      at = end == std::string::npos ? text.size() : end + 1;
      ++line;
      continue;
    }
    // Kept because csv_record moves `line` past the record, including line ends within quotes.
    int number = line;
    std::vector<std::string> f;
    if (!csv_record(text, &at, &line, &f, error)) return false;
    std::string where = "line " + std::to_string(number);
    // The heading counts just as the first record, though comments and blank lines may precede it;
    // later the same words fail as values.
    bool heading = first && f.size() == 3 && lower_is(f[0], "name") && lower_is(f[1], "value1") &&
                   lower_is(f[2], "value2");
    first = false;
    if (heading) continue;
    if (f.size() != 3)
      return *error =
                 where + ": " + std::to_string(f.size()) + " fields where name,value1,value2 are 3",
             false;
    InputEntry e{};
    for (int k = 0; k < 2; ++k) {
      const char* key = k == 0 ? "value1" : "value2";
      if (!csv_int(f[1 + static_cast<size_t>(k)], key, k == 0 ? &e.value1 : &e.value2, error))
        return *error = where + ": " + *error, false;
    }
    e.name = f[0];
    if (!check_name(e.name, limit, where, error)) return false;
    out->push_back(e);
  }
  if (out->empty())
    return *error = "no entries in the CSV input (an empty list is set from the JSON [])", false;
  return true;
}

}  // namespace

// Blank text goes to the CSV reader and fails for having no entries, while the JSON [] succeeds
// with an empty list. On failure *out keeps its former content.
bool read_entries(const std::string& text, size_t nameLimit, bool partialAllowed,
                  std::vector<InputEntry>* out, std::string* error) {
  std::vector<InputEntry> entries;
  size_t start = text.find_first_not_of(" \t\r\n");
  bool json = start != std::string::npos && (text[start] == '[' || text[start] == '{');
  if (!(json ? read_json(text, nameLimit, partialAllowed, &entries, error)
             : read_csv(text, nameLimit, &entries, error)))
    return false;
  *out = std::move(entries);
  return true;
}

// A leading # would read as a comment and outer blanks would be trimmed, so such names are quoted
// as well. Quotes inside are doubled: a"b becomes "a""b", which csv_record turns back into a"b.
std::string csv_field(const std::string& name) {
  bool quote = name.empty() || name.find_first_of(",\"\r\n") != std::string::npos ||
               name.front() == ' ' || name.front() == '\t' || name.back() == ' ' ||
               name.back() == '\t' || name.front() == '#' || name.front() == '[' ||
               name.front() == '{';  // a first name so would read as JSON
  if (!quote) return name;
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace console
