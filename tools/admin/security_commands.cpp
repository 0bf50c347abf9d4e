// Database facts (permissions, version, clock), the audit trail, the BPC
// parameters, the rights and roles lists and the database access control
// list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "console.h"
#include "entry_input.h"
#include "talvane_admin.h"

namespace {

using console::Args;
using console::Options;

constexpr int32_t kDefaultRoom = 256;      // bytes of a text buffer, entries of a list
constexpr int32_t kLargestRoom = 1 << 20;  // the console's own limits: bytes of a text,
constexpr int32_t kLargestList = 1 << 14;  // entries of a list

// The bytes of a returned text up to its first NUL, within `size`.
std::string text_of(const std::vector<char>& buffer, int32_t size) {
  size_t limit = size > 0 ? std::min(static_cast<size_t>(size), buffer.size()) : 0;
  size_t n = 0;
  while (n < limit && buffer[n] != '\0') ++n;
  return std::string(buffer.data(), n);
}

std::string name_of(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

bool room_option(const Args& args, const char* name, int32_t* room) {
  std::string error;
  if (console::int_option(args, name, kDefaultRoom, 0, kLargestRoom, room, &error)) return true;
  console::usage_error(error);
  return false;
}

// ---- db ----

int db_permissions(const Options& o, const Args& args) {
  int32_t query = 0;
  if (args.positional.size() != 1 || !console::parse_int32(args.positional[0], &query))
    return console::usage_error("db permissions needs one QUERY (an integer)");
  int32_t value1 = 0, value2 = 0;
  int32_t code = GetRemoteDBPermis(o.server.c_str(), 0, query, &value1, &value2);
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

int db_version(const Options& o, const Args& args) {
  int32_t room = 0;
  if (!room_option(args, "--room", &room)) return 2;
  if (!args.positional.empty()) return console::usage_error("db version takes only --room N");
  std::vector<char> text(static_cast<size_t>(room) + 1, '\0');
  int32_t size = room;
  int32_t v1 = 0, v2 = 0, v3 = 0;
  int32_t code = GetRemoteDBVersion(o.server.c_str(), 0, &v1, &v2, &v3, text.data(), &size);
  if (code == 0) {
    std::string t = text_of(text, std::min(size, room));
    if (o.json) {
      std::printf("{\"version\": [%d, %d, %d], \"text\": %s}\n", static_cast<int>(v1),
                  static_cast<int>(v2), static_cast<int>(v3), console::json_string(t).c_str());
    } else {
      std::printf("database version %d.%d.%d: %s\n", static_cast<int>(v1), static_cast<int>(v2),
                  static_cast<int>(v3), t.c_str());
    }
  }
  return console::finish(o, code);
}

int db_clock(const Options& o, const Args& args) {
  if (!args.positional.empty()) return console::usage_error("db clock takes no arguments");
  int32_t status = -1;
  int32_t code = GetRemoteDBClockStatus(o.server.c_str(), 0, &status);
  if (code == 0) {
    if (o.json) {
      std::printf("{\"clockStatus\": %d}\n", static_cast<int>(status));
    } else {
      std::printf("clock task status: %d\n", static_cast<int>(status));
    }
  }
  return console::finish(o, code);
}

// ---- audit ----

int audit_get(const Options& o, const Args& args) {
  int32_t room = 0;
  if (!room_option(args, "--room", &room)) return 2;
  if (!args.positional.empty()) return console::usage_error("audit get takes only --room N");
  std::vector<char> text1(static_cast<size_t>(room) + 1, '\0');
  std::vector<char> text2(static_cast<size_t>(room) + 1, '\0');
  int32_t value1 = 0, value2 = 0, size1 = room, size2 = room;
  int32_t code = GetRemoteAuditTrailConfiguration(o.server.c_str(), 0, &value1, &value2,
                                                  text1.data(), &size1, text2.data(), &size2);
  if (code == 0) {
    std::string t1 = text_of(text1, size1);
    std::string t2 = text_of(text2, size2);
    if (o.json) {
      std::printf("{\"value1\": %d, \"value2\": %d, \"text1\": %s, \"text2\": %s}\n",
                  static_cast<int>(value1), static_cast<int>(value2),
                  console::json_string(t1).c_str(), console::json_string(t2).c_str());
    } else {
      std::printf("audit trail: %d, %d\n  %s\n  %s\n", static_cast<int>(value1),
                  static_cast<int>(value2), t1.c_str(), t2.c_str());
    }
  }
  return console::finish(o, code);
}

int audit_set(const Options& o, const Args& args) {
  int32_t room = 0;
  if (!room_option(args, "--room", &room)) return 2;
  int32_t value1 = 0, value2 = 0;
  if (args.positional.size() != 2 || !console::parse_int32(args.positional[0], &value1) ||
      !console::parse_int32(args.positional[1], &value2))
    return console::usage_error("audit set needs VALUE1 VALUE2 (integers)");
  std::vector<char> text(static_cast<size_t>(room) + 1, '\0');
  int32_t size = room;
  int32_t code =
      SetRemoteAuditTrailConfiguration(o.server.c_str(), 0, value1, value2, &size, text.data());
  if (code == 0) {
    std::string t = text_of(text, size);
    if (o.json) {
      std::printf("{\"reply\": %s}\n", console::json_string(t).c_str());
    } else {
      std::printf("%s\n", t.c_str());
    }
  }
  return console::finish(o, code);
}

// ---- bpc ----

int bpc_get(const Options& o, const Args& args) {
  int32_t room = 0;
  if (!room_option(args, "--room", &room)) return 2;
  if (!args.positional.empty()) return console::usage_error("bpc get takes only --room N");
  std::vector<char> workspace(static_cast<size_t>(room) + 1, '\0');
  std::vector<char> date(static_cast<size_t>(room) + 1, '\0');
  int32_t workspaceSize = room, dateSize = room;
  int32_t code = GetRemoteBPCParameters(o.server.c_str(), 0, workspace.data(), &workspaceSize,
                                        date.data(), &dateSize);
  if (code == 0) {
    std::string w = text_of(workspace, workspaceSize);
    std::string d = text_of(date, dateSize);
    if (o.json) {
      std::printf("{\"workspace\": %s, \"activeDate\": %s}\n", console::json_string(w).c_str(),
                  console::json_string(d).c_str());
    } else {
      std::printf("workspace:   %s\nactive date: %s\n", w.c_str(), d.c_str());
    }
  } else if (code == TALVANE_ADMIN_E_BUFFER_TOO_SMALL && workspaceSize > room) {
    // The server said how much room the workspace needs.
    if (o.json) {
      std::printf("{\"workspaceSizeNeeded\": %d}\n", static_cast<int>(workspaceSize));
    } else {
      std::printf("workspace needs %d bytes\n", static_cast<int>(workspaceSize));
    }
  }
  return console::finish(o, code);
}

int bpc_set(const Options& o, const Args& args) {
  const auto& p = args.positional;
  if (p.size() != 2) return console::usage_error("bpc set needs WORKSPACE ACTIVE_DATE");
  // Each text goes with its NUL.
  int32_t code = SetRemoteBPCParameters(o.server.c_str(), 0, p[0].c_str(),
                                        static_cast<int32_t>(p[0].size() + 1), p[1].c_str(),
                                        static_cast<int32_t>(p[1].size() + 1));
  return console::finish(o, code);
}

// ---- lists ----

struct Row {
  std::string name;
  std::vector<int32_t> values;
};

// A list as a table with a closing count line, as CSV, or as JSON.
void print_rows(const Options& o, const std::vector<const char*>& columns,
                const std::vector<Row>& rows, int32_t entryCount, int32_t totalCount, bool csv) {
  if (o.json) {
    std::printf("{\"entryCount\": %d, \"totalCount\": %d, \"entries\": [",
                static_cast<int>(entryCount), static_cast<int>(totalCount));
    for (size_t i = 0; i < rows.size(); ++i) {
      std::printf("%s{\"name\": %s", i == 0 ? "" : ", ",
                  console::json_string(rows[i].name).c_str());
      for (size_t v = 0; v < rows[i].values.size(); ++v)
        std::printf(", \"%s\": %d", columns[v], static_cast<int>(rows[i].values[v]));
      std::printf("}");
    }
    std::printf("]}\n");
    return;
  }
  if (csv) {
    std::printf("name");
    for (const char* c : columns) std::printf(",%s", c);
    std::printf("\n");
    for (const Row& r : rows) {
      bool quote = !r.name.empty() &&
                   (r.name.find_first_of(",\"") != std::string::npos || r.name.front() == ' ' ||
                    r.name.back() == ' ' || r.name.front() == '#');
      std::string name = r.name;
      if (quote) {
        name = "\"";
        for (char c : r.name) name += c == '"' ? std::string("\"\"") : std::string(1, c);
        name += "\"";
      }
      std::printf("%s", name.c_str());
      for (int32_t v : r.values) std::printf(",%d", static_cast<int>(v));
      std::printf("\n");
    }
    return;
  }
  std::vector<std::string> headings{"NAME"};
  std::vector<bool> numeric{false};
  for (const char* c : columns) {
    std::string h = c;
    for (char& ch : h) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    headings.push_back(h);
    numeric.push_back(true);
  }
  std::vector<std::vector<std::string>> cells;
  for (const Row& r : rows) {
    std::vector<std::string> line{r.name};
    for (int32_t v : r.values) line.push_back(std::to_string(v));
    cells.push_back(line);
  }
  console::print_table(headings, numeric, cells);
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

bool max_option(const Args& args, const char* command, int32_t* max) {
  std::string error;
  if (!console::int_option(args, "--max", kDefaultRoom, 0, kLargestList, max, &error)) {
    console::usage_error(error);
    return false;
  }
  if (!args.positional.empty()) {
    console::usage_error(std::string(command) + " takes no arguments");
    return false;
  }
  return true;
}

int rights_list(const Options& o, const Args& args) {
  int32_t max = 0;
  if (!max_option(args, "rights list", &max)) return 2;
  bool ex = args.has("--ex");
  std::vector<RightEntry> entries(static_cast<size_t>(max) + 1);  // never empty
  int32_t count = max, total = 0;
  int32_t code = ex ? GetRemoteRightsListEx(o.server.c_str(), 0, &count, entries.data(), &total)
                    : GetRemoteRightsList(o.server.c_str(), 0, &count, entries.data(), &total);
  if (code == 0) {
    std::vector<Row> rows;
    for (int32_t i = 0; i < count && i < max; ++i)
      rows.push_back({name_of(entries[i].name, sizeof entries[i].name), {entries[i].value}});
    print_rows(o, {"value"}, rows, count, total, false);
  }
  return console::finish(o, code);
}

int roles_list(const Options& o, const Args& args) {
  int32_t max = 0;
  if (!max_option(args, "roles list", &max)) return 2;
  int32_t count = max, total = 0, code = 0;
  std::vector<Row> rows;
  if (args.has("--ex")) {
    std::vector<RoleEntryEx> entries(static_cast<size_t>(max) + 1);
    code = console::waited(o, [&] {
      return GetRemoteRolesListEx(o.server.c_str(), 0, &count, entries.data(), &total);
    });
    rows = role_rows(entries, std::min(count, max));
  } else {
    std::vector<RoleEntry> entries(static_cast<size_t>(max) + 1);
    code = console::waited(
        o, [&] { return GetRemoteRolesList(o.server.c_str(), 0, &count, entries.data(), &total); });
    rows = role_rows(entries, std::min(count, max));
  }
  if (code == 0) print_rows(o, {"value1", "value2"}, rows, count, total, false);
  return console::finish(o, code);
}

int roles_refresh(const Options& o, const Args& args) {
  if (!args.positional.empty()) return console::usage_error("roles refresh takes no arguments");
  return console::finish(
      o, console::waited(o, [&] { return RefreshRemoteRolesList(o.server.c_str()); }));
}

// ---- acl ----

int acl_get(const Options& o, const Args& args) {
  int32_t max = 0;
  if (!max_option(args, "acl get", &max)) return 2;
  int32_t count = max, total = 0, code = 0;
  std::vector<Row> rows;
  if (args.has("--ex")) {
    std::vector<RoleEntryEx> entries(static_cast<size_t>(max) + 1);
    code = console::waited(o, [&] {
      return GetRemoteDatabaseACLEx(o.server.c_str(), 0, &count, entries.data(), &total);
    });
    rows = role_rows(entries, std::min(count, max));
  } else {
    std::vector<RoleEntry> entries(static_cast<size_t>(max) + 1);
    code = console::waited(o, [&] {
      return GetRemoteDatabaseACL(o.server.c_str(), 0, &count, entries.data(), &total);
    });
    rows = role_rows(entries, std::min(count, max));
  }
  if (code == 0) print_rows(o, {"value1", "value2"}, rows, count, total, args.has("--csv"));
  return console::finish(o, code);
}

bool read_input(const std::string& source, std::string* text) {
  if (source == "-") {
    text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream file(source, std::ios::binary);
  if (!file) return false;
  text->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

template <class Entry>
std::vector<Entry> entries_of(const std::vector<console::InputEntry>& input) {
  std::vector<Entry> out(input.size() + 1);  // never empty: data() is an array
  for (size_t i = 0; i < input.size(); ++i) {
    std::memcpy(out[i].name, input[i].name.data(), input[i].name.size());
    out[i].value1 = input[i].value1;
    out[i].value2 = input[i].value2;
  }
  return out;
}

int acl_set(const Options& o, const Args& args) {
  if (args.positional.size() != 1)
    return console::usage_error("acl set needs one FILE (- for standard input)");
  const std::string& source = args.positional[0];
  bool ex = args.has("--ex");
  std::string text;
  if (!read_input(source, &text)) {
    std::fprintf(stderr, "talvane-admin: cannot read %s; nothing was sent\n", source.c_str());
    return 2;
  }
  // A name keeps room for its NUL.
  size_t limit = (ex ? sizeof(RoleEntryEx{}.name) : sizeof(RoleEntry{}.name)) - 1;
  std::vector<console::InputEntry> input;
  std::string error;
  if (!console::read_entries(text, limit, &input, &error)) {
    std::fprintf(stderr, "talvane-admin: %s: %s; nothing was sent\n",
                 source == "-" ? "standard input" : source.c_str(), error.c_str());
    return 2;
  }
  auto count = static_cast<int32_t>(input.size());
  int32_t code = 0;
  if (ex) {
    std::vector<RoleEntryEx> entries = entries_of<RoleEntryEx>(input);
    code = console::waited(
        o, [&] { return SetRemoteDatabaseACLEx(o.server.c_str(), 0, count, entries.data()); });
  } else {
    std::vector<RoleEntry> entries = entries_of<RoleEntry>(input);
    code = console::waited(
        o, [&] { return SetRemoteDatabaseACL(o.server.c_str(), 0, count, entries.data()); });
  }
  if (code == 0) {
    if (o.json) {
      std::printf("{\"entryCount\": %d}\n", static_cast<int>(count));
    } else {
      std::printf("%d entries set\n", static_cast<int>(count));
    }
  }
  return console::finish(o, code);
}

const bool registered =
    console::add_command({"db permissions", "QUERY", "the database permissions for a query", true,
                          "", "", db_permissions}) &&
    console::add_command({"db version", "[--room N]", "the database version and its text", true, "",
                          "--room", db_version}) &&
    console::add_command(
        {"db clock", "", "the status of the database's clock task", true, "", "", db_clock}) &&
    console::add_command({"audit get", "[--room N]", "the audit trail configuration", true, "",
                          "--room", audit_get}) &&
    console::add_command({"audit set", "VALUE1 VALUE2 [--room N]",
                          "set the audit trail configuration; prints the server's reply", true, "",
                          "--room", audit_set}) &&
    console::add_command({"bpc get", "[--room N]", "the BPC workspace and active date", true, "",
                          "--room", bpc_get}) &&
    console::add_command({"bpc set", "WORKSPACE ACTIVE_DATE",
                          "set the BPC workspace and active date", true, "", "", bpc_set}) &&
    console::add_command({"rights list", "[--ex] [--max N]",
                          "the rights list (--ex: the newer call)", true, "--ex", "--max",
                          rights_list}) &&
    console::add_command({"roles list", "[--ex] [--max N]", "the roles list (--ex: 64-byte names)",
                          true, "--ex", "--max", roles_list}) &&
    console::add_command({"roles refresh", "", "ask the server to refresh its roles list", true, "",
                          "", roles_refresh}) &&
    console::add_command({"acl get", "[--ex] [--max N] [--csv]",
                          "the database access control list (--csv: as acl set reads it)", true,
                          "--ex --csv", "--max", acl_get}) &&
    console::add_command({"acl set", "[--ex] FILE",
                          "replace the access control list with the entries of FILE", true, "--ex",
                          "", acl_set});

}  // namespace
