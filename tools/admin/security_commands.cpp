// db, audit, bpc, rights, roles and acl: database facts, the audit trail,
// the BPC parameters and the security lists.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "talvane_admin.h"

namespace {

using Args = std::vector<std::string>;

constexpr int32_t kDefaultRoom = 256;  // bytes of a text buffer, entries of a list

// ---- output helpers ----

// The bytes of a returned text up to its first NUL, within `size`.
std::string text_of(const char* buffer, int32_t size) {
  size_t n = 0;
  size_t limit = size > 0 ? static_cast<size_t>(size) : 0;
  while (n < limit && buffer[n] != '\0') ++n;
  return std::string(buffer, n);
}

std::string name_of(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
          out += esc;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Options of the form --name VALUE, the rest left in order.
bool take_int_option(Args& args, const char* name, int32_t* value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 >= args.size() || !console::parse_int32(args[i + 1], value)) return false;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    return true;
  }
  return true;
}

// ---- JSON input (acl set --json) ----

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

// ---- entries read for acl set ----

struct InputEntry {
  std::string name;
  int32_t value1;
  int32_t value2;
};

bool json_int(const Json& j, int32_t* out) {
  if (j.kind != Json::kNumber || j.number != static_cast<double>(static_cast<int64_t>(j.number)) ||
      j.number < -2147483648.0 || j.number > 4294967295.0)
    return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(j.number)));
  return true;
}

bool read_json_entries(const std::string& text, std::vector<InputEntry>* out, std::string* error) {
  Json doc;
  if (!JsonReader(text).document(&doc)) return *error = "the input is not JSON", false;
  const Json* list = &doc;
  if (doc.kind == Json::kObject) {
    auto it = doc.members.find("entries");
    if (it == doc.members.end()) return *error = "no \"entries\" in the JSON input", false;
    list = &it->second;
  }
  if (list->kind != Json::kArray) return *error = "the entries are not a JSON array", false;
  for (const Json& item : list->items) {
    InputEntry e{};
    auto name = item.members.find("name");
    auto v1 = item.members.find("value1");
    auto v2 = item.members.find("value2");
    if (item.kind != Json::kObject || name == item.members.end() ||
        name->second.kind != Json::kString || v1 == item.members.end() ||
        !json_int(v1->second, &e.value1) || v2 == item.members.end() ||
        !json_int(v2->second, &e.value2))
      return *error = "each entry needs \"name\", \"value1\" and \"value2\"", false;
    e.name = name->second.text;
    out->push_back(e);
  }
  return true;
}

// The table that acl get prints: NAME VALUE1 VALUE2, the name being all but
// the last two words. Blank lines, '#' comments and the heading are skipped.
bool read_table_entries(const std::string& text, std::vector<InputEntry>* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::vector<std::string> w((std::istream_iterator<std::string>(words)),
                               std::istream_iterator<std::string>());
    if (w.empty() || w[0][0] == '#') continue;
    if (w.size() == 3 && w[0] == "NAME" && w[1] == "VALUE1" && w[2] == "VALUE2") continue;
    InputEntry e{};
    if (w.size() < 3 || !console::parse_int32(w[w.size() - 2], &e.value1) ||
        !console::parse_int32(w.back(), &e.value2))
      return *error = "line " + std::to_string(number) + ": expected NAME VALUE1 VALUE2", false;
    // The name as written, inner spacing kept.
    size_t end = line.find_last_not_of(" \t");
    end = line.find_last_of(" \t", end);      // before VALUE2
    end = line.find_last_not_of(" \t", end);  // end of VALUE1
    end = line.find_last_of(" \t", end);      // before VALUE1
    end = line.find_last_not_of(" \t", end);  // end of the name
    size_t begin = line.find_first_not_of(" \t");
    e.name = line.substr(begin, end - begin + 1);
    out->push_back(e);
  }
  return true;
}

bool read_input(const std::string& source, std::string* text) {
  if (source == "-") {
    text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream file(source, std::ios::binary);
  if (!file) return false;
  text->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// ---- printing lists ----

struct Row {
  std::string name;
  std::vector<int32_t> values;
};

void print_rows(const console::Options& o, const std::vector<const char*>& columns,
                const std::vector<Row>& rows, int32_t entryCount, int32_t totalCount) {
  if (o.json) {
    std::printf("{\"entryCount\": %d, \"totalCount\": %d, \"entries\": [",
                static_cast<int>(entryCount), static_cast<int>(totalCount));
    for (size_t i = 0; i < rows.size(); ++i) {
      std::printf("%s{\"name\": %s", i == 0 ? "" : ", ", json_string(rows[i].name).c_str());
      for (size_t v = 0; v < rows[i].values.size(); ++v)
        std::printf(", \"%s\": %d", columns[v], static_cast<int>(rows[i].values[v]));
      std::printf("}");
    }
    std::printf("]}\n");
    return;
  }
  size_t width = 4;
  for (const Row& r : rows) width = std::max(width, r.name.size());
  std::printf("%-*s", static_cast<int>(width), "NAME");
  for (const char* c : columns) {
    std::string heading = c;
    for (char& ch : heading) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::printf("  %10s", heading.c_str());
  }
  std::printf("\n");
  for (const Row& r : rows) {
    std::printf("%-*s", static_cast<int>(width), r.name.c_str());
    for (int32_t v : r.values) std::printf("  %10d", static_cast<int>(v));
    std::printf("\n");
  }
  std::printf("# %d entries returned, %d in all\n", static_cast<int>(entryCount),
              static_cast<int>(totalCount));
}

template <class Entry>
std::vector<Row> role_rows(const std::vector<Entry>& entries, int32_t count) {
  std::vector<Row> rows;
  for (int32_t i = 0; i < count && static_cast<size_t>(i) < entries.size(); ++i)
    rows.push_back(
        {name_of(entries[i].name, sizeof entries[i].name), {entries[i].value1, entries[i].value2}});
  return rows;
}

// ---- db ----

int db(const console::Options& o, const Args& all) {
  if (all.empty()) return console::usage_error("db needs permissions, version or clock");
  const std::string& what = all[0];
  Args args(all.begin() + 1, all.end());
  const char* server = o.server.c_str();
  if (what == "permissions") {
    int32_t query = 0;
    if (args.size() != 1 || !console::parse_int32(args[0], &query))
      return console::usage_error("db permissions needs one QUERY");
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t code = GetRemoteDBPermis(server, 0, query, &value1, &value2);
    if (code == 0) {
      if (o.json) {
        std::printf("{\"query\": %d, \"value1\": %d, \"value2\": %d}\n", static_cast<int>(query),
                    static_cast<int>(value1), static_cast<int>(value2));
      } else {
        std::printf("permissions for query %d: %d, 0x%08X\n", static_cast<int>(query),
                    static_cast<int>(value1), static_cast<unsigned>(value2));
      }
    }
    return console::finish(o, code);
  }
  if (what == "version") {
    int32_t room = kDefaultRoom;
    if (!take_int_option(args, "--room", &room) || !args.empty() || room < 0)
      return console::usage_error("db version takes only --room N");
    std::vector<char> text(static_cast<size_t>(room) + 1, '\0');
    int32_t size = room;
    int32_t v1 = 0, v2 = 0, v3 = 0;
    int32_t code = GetRemoteDBVersion(server, 0, &v1, &v2, &v3, text.data(), &size);
    if (code == 0) {
      std::string t = text_of(text.data(), std::min(size, room));
      if (o.json) {
        std::printf("{\"version\": [%d, %d, %d], \"text\": %s}\n", static_cast<int>(v1),
                    static_cast<int>(v2), static_cast<int>(v3), json_string(t).c_str());
      } else {
        std::printf("database version %d.%d.%d: %s\n", static_cast<int>(v1), static_cast<int>(v2),
                    static_cast<int>(v3), t.c_str());
      }
    }
    return console::finish(o, code);
  }
  if (what == "clock") {
    if (!args.empty()) return console::usage_error("db clock takes no arguments");
    int32_t status = -1;
    int32_t code = GetRemoteDBClockStatus(server, 0, &status);
    if (code == 0) {
      if (o.json) {
        std::printf("{\"clockStatus\": %d}\n", static_cast<int>(status));
      } else {
        std::printf("clock task status: %d\n", static_cast<int>(status));
      }
    }
    return console::finish(o, code);
  }
  return console::usage_error("unknown db command " + what);
}

// ---- audit ----

int audit(const console::Options& o, const Args& all) {
  if (all.empty()) return console::usage_error("audit needs show or set");
  const std::string& what = all[0];
  Args args(all.begin() + 1, all.end());
  const char* server = o.server.c_str();
  int32_t room = kDefaultRoom;
  if (!take_int_option(args, "--room", &room) || room < 0)
    return console::usage_error("--room needs a size");
  std::vector<char> text1(static_cast<size_t>(room) + 1, '\0');
  std::vector<char> text2(static_cast<size_t>(room) + 1, '\0');
  if (what == "show") {
    if (!args.empty()) return console::usage_error("audit show takes only --room N");
    int32_t value1 = 0, value2 = 0, size1 = room, size2 = room;
    int32_t code = GetRemoteAuditTrailConfiguration(server, 0, &value1, &value2, text1.data(),
                                                    &size1, text2.data(), &size2);
    if (code == 0) {
      std::string t1 = text_of(text1.data(), std::min(size1, room));
      std::string t2 = text_of(text2.data(), std::min(size2, room));
      if (o.json) {
        std::printf("{\"value1\": %d, \"value2\": %d, \"text1\": %s, \"text2\": %s}\n",
                    static_cast<int>(value1), static_cast<int>(value2), json_string(t1).c_str(),
                    json_string(t2).c_str());
      } else {
        std::printf("audit trail: %d, %d\n  %s\n  %s\n", static_cast<int>(value1),
                    static_cast<int>(value2), t1.c_str(), t2.c_str());
      }
    }
    return console::finish(o, code);
  }
  if (what == "set") {
    int32_t value1 = 0, value2 = 0;
    if (args.size() != 2 || !console::parse_int32(args[0], &value1) ||
        !console::parse_int32(args[1], &value2))
      return console::usage_error("audit set needs VALUE1 VALUE2");
    int32_t size = room;
    int32_t code = SetRemoteAuditTrailConfiguration(server, 0, value1, value2, &size, text1.data());
    if (code == 0) {
      std::string t = text_of(text1.data(), std::min(size, room));
      if (o.json) {
        std::printf("{\"reply\": %s}\n", json_string(t).c_str());
      } else {
        std::printf("%s\n", t.c_str());
      }
    }
    return console::finish(o, code);
  }
  return console::usage_error("unknown audit command " + what);
}

// ---- bpc ----

int bpc(const console::Options& o, const Args& all) {
  if (all.empty()) return console::usage_error("bpc needs show or set");
  const std::string& what = all[0];
  Args args(all.begin() + 1, all.end());
  const char* server = o.server.c_str();
  if (what == "show") {
    int32_t room = kDefaultRoom;
    if (!take_int_option(args, "--room", &room) || !args.empty() || room < 0)
      return console::usage_error("bpc show takes only --room N");
    std::vector<char> workspace(static_cast<size_t>(room) + 1, '\0');
    std::vector<char> date(static_cast<size_t>(room) + 1, '\0');
    int32_t workspaceSize = room, dateSize = room;
    int32_t code =
        GetRemoteBPCParameters(server, 0, workspace.data(), &workspaceSize, date.data(), &dateSize);
    if (code == 0) {
      std::string w = text_of(workspace.data(), std::min(workspaceSize, room));
      std::string d = text_of(date.data(), std::min(dateSize, room));
      if (o.json) {
        std::printf("{\"workspace\": %s, \"activeDate\": %s}\n", json_string(w).c_str(),
                    json_string(d).c_str());
      } else {
        std::printf("workspace:   %s\nactive date: %s\n", w.c_str(), d.c_str());
      }
    } else if (code == TALVANE_ADMIN_E_BUFFER_TOO_SMALL) {
      if (o.json) {
        std::printf("{\"workspaceSizeNeeded\": %d}\n", static_cast<int>(workspaceSize));
      } else {
        std::printf("workspace needs %d bytes\n", static_cast<int>(workspaceSize));
      }
    }
    return console::finish(o, code);
  }
  if (what == "set") {
    if (args.size() != 2) return console::usage_error("bpc set needs WORKSPACE ACTIVE_DATE");
    // Each string goes with its NUL.
    int32_t code =
        SetRemoteBPCParameters(server, 0, args[0].c_str(), static_cast<int32_t>(args[0].size() + 1),
                               args[1].c_str(), static_cast<int32_t>(args[1].size() + 1));
    return console::finish(o, code);
  }
  return console::usage_error("unknown bpc command " + what);
}

// ---- rights and roles ----

int rights(const console::Options& o, const Args& all) {
  if (all.empty() || (all[0] != "list" && all[0] != "list-ex"))
    return console::usage_error("rights needs list or list-ex");
  bool ex = all[0] == "list-ex";
  Args args(all.begin() + 1, all.end());
  int32_t max = kDefaultRoom;
  if (!take_int_option(args, "--max", &max) || !args.empty() || max < 0)
    return console::usage_error("rights " + all[0] + " takes only --max N");
  std::vector<RightEntry> entries(static_cast<size_t>(max));
  int32_t count = max, total = 0;
  int32_t code = ex ? GetRemoteRightsListEx(o.server.c_str(), 0, &count, entries.data(), &total)
                    : GetRemoteRightsList(o.server.c_str(), 0, &count, entries.data(), &total);
  if (code == 0) {
    std::vector<Row> rows;
    for (int32_t i = 0; i < count && i < max; ++i)
      rows.push_back({name_of(entries[i].name, sizeof entries[i].name), {entries[i].value}});
    print_rows(o, {"value"}, rows, count, total);
  }
  return console::finish(o, code);
}

int roles(const console::Options& o, const Args& all) {
  if (all.empty()) return console::usage_error("roles needs list, list-ex or refresh");
  const std::string& what = all[0];
  Args args(all.begin() + 1, all.end());
  if (what == "refresh") {
    if (!args.empty()) return console::usage_error("roles refresh takes no arguments");
    return console::finish(o, RefreshRemoteRolesList(o.server.c_str()));
  }
  if (what != "list" && what != "list-ex")
    return console::usage_error("unknown roles command " + what);
  int32_t max = kDefaultRoom;
  if (!take_int_option(args, "--max", &max) || !args.empty() || max < 0)
    return console::usage_error("roles " + what + " takes only --max N");
  int32_t count = max, total = 0, code = 0;
  std::vector<Row> rows;
  if (what == "list") {
    std::vector<RoleEntry> entries(static_cast<size_t>(max));
    code = GetRemoteRolesList(o.server.c_str(), 0, &count, entries.data(), &total);
    rows = role_rows(entries, count);
  } else {
    std::vector<RoleEntryEx> entries(static_cast<size_t>(max));
    code = GetRemoteRolesListEx(o.server.c_str(), 0, &count, entries.data(), &total);
    rows = role_rows(entries, count);
  }
  if (code == 0) print_rows(o, {"value1", "value2"}, rows, count, total);
  return console::finish(o, code);
}

// ---- acl ----

int acl_get(const console::Options& o, Args args, bool ex) {
  int32_t max = kDefaultRoom;
  if (!take_int_option(args, "--max", &max) || !args.empty() || max < 0)
    return console::usage_error(std::string("acl ") + (ex ? "get-ex" : "get") +
                                " takes only --max N");
  int32_t count = max, total = 0, code = 0;
  std::vector<Row> rows;
  if (ex) {
    std::vector<RoleEntryEx> entries(static_cast<size_t>(max));
    code = GetRemoteDatabaseACLEx(o.server.c_str(), 0, &count, entries.data(), &total);
    rows = role_rows(entries, count);
  } else {
    std::vector<RoleEntry> entries(static_cast<size_t>(max));
    code = GetRemoteDatabaseACL(o.server.c_str(), 0, &count, entries.data(), &total);
    rows = role_rows(entries, count);
  }
  if (code == 0) print_rows(o, {"value1", "value2"}, rows, count, total);
  return console::finish(o, code);
}

template <class Entry>
bool fill_entries(const std::vector<InputEntry>& in, std::vector<Entry>* out, std::string* error) {
  for (const InputEntry& e : in) {
    Entry entry{};
    // A 32-byte name may fill its field; a 64-byte one keeps its NUL.
    size_t limit = sizeof entry.name == 32 ? 32 : sizeof entry.name - 1;
    if (e.name.size() > limit || e.name.find('\0') != std::string::npos) {
      *error = "role name \"" + e.name + "\" is longer than " + std::to_string(limit) + " bytes";
      return false;
    }
    std::memcpy(entry.name, e.name.data(), e.name.size());
    entry.value1 = e.value1;
    entry.value2 = e.value2;
    out->push_back(entry);
  }
  return true;
}

int acl_set(const console::Options& o, const Args& args, bool ex) {
  if (args.size() > 1)
    return console::usage_error("acl set takes at most one FILE (- for standard input)");
  std::string text;
  std::string source = args.empty() ? "-" : args[0];
  if (!read_input(source, &text)) {
    std::fprintf(stderr, "talvane-admin: cannot read %s\n", source.c_str());
    return 2;
  }
  std::vector<InputEntry> input;
  std::string error;
  if (!(o.json ? read_json_entries(text, &input, &error)
               : read_table_entries(text, &input, &error))) {
    std::fprintf(stderr, "talvane-admin: %s\n", error.c_str());
    return 2;
  }
  int32_t code = 0;
  if (ex) {
    std::vector<RoleEntryEx> entries;
    if (!fill_entries(input, &entries, &error)) {
      std::fprintf(stderr, "talvane-admin: %s\n", error.c_str());
      return 2;
    }
    code = SetRemoteDatabaseACLEx(o.server.c_str(), 0, static_cast<int32_t>(entries.size()),
                                  entries.data());
  } else {
    std::vector<RoleEntry> entries;
    if (!fill_entries(input, &entries, &error)) {
      std::fprintf(stderr, "talvane-admin: %s\n", error.c_str());
      return 2;
    }
    code = SetRemoteDatabaseACL(o.server.c_str(), 0, static_cast<int32_t>(entries.size()),
                                entries.data());
  }
  if (code == 0 && o.json) std::printf("{\"entryCount\": %d}\n", static_cast<int>(input.size()));
  return console::finish(o, code);
}

int acl(const console::Options& o, const Args& all) {
  if (all.empty()) return console::usage_error("acl needs get, get-ex, set or set-ex");
  const std::string& what = all[0];
  Args args(all.begin() + 1, all.end());
  if (what == "get" || what == "get-ex") return acl_get(o, args, what == "get-ex");
  if (what == "set" || what == "set-ex") return acl_set(o, args, what == "set-ex");
  return console::usage_error("unknown acl command " + what);
}

const bool registered =
    console::add_command({"db", "db permissions QUERY|version [--room N]|clock",
                          "database permissions, version, clock task status", true, db}) &&
    console::add_command({"audit", "audit show|set V1 V2 [--room N]",
                          "read or set the audit trail configuration", true, audit}) &&
    console::add_command({"bpc", "bpc show [--room N]|set WS DATE",
                          "read or set the BPC workspace and active date", true, bpc}) &&
    console::add_command({"rights", "rights list|list-ex [--max N]",
                          "the rights list (list-ex: newer servers' list)", true, rights}) &&
    console::add_command({"roles", "roles list|list-ex [--max N]|refresh",
                          "the roles list (list-ex: 64-byte names), refresh it", true, roles}) &&
    console::add_command({"acl", "acl get|get-ex [--max N]|set|set-ex [FILE]",
                          "the database ACL; set reads the table (or --json) get prints", true,
                          acl});

}  // namespace
