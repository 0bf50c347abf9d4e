// Database facts (permissions, version, clock), the audit trail, the BPC
// parameters, the rights and roles lists and the database access control
// list.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "call.h"
#include "command_line.h"
#include "entry_input.h"
#include "main.h"
#include "output.h"
#include "talvane_admin.h"
#include "talvane_admin.hpp"

namespace {

using console::Args;
using console::Json;
using console::Options;
using console::Param;

namespace ta = talvane::admin;

// The bytes of a returned text up to its first NUL, within `size`.
std::string text_of(const std::vector<char>& buffer, int32_t size) {
  // The size comes from the server and may be negative or larger than the buffer, so it is clamped
  // first. With size 5 and the bytes "ab", NUL, "cd" the result is "ab"; size 0 gives an empty
  // string.
  size_t limit = size > 0 ? std::min(static_cast<size_t>(size), buffer.size()) : 0;
  size_t n = 0;
  while (n < limit && buffer[n] != '\0') ++n;
  return std::string(buffer.data(), n);
}

std::string name_of(const char* field, size_t size) {
  // A name that fills its field has no NUL, so the field's size ends the scan. The result is then
  // as long as the field, which is what filled_note and the unwritable check look for.
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

// ---- texts ----

// A call that returns texts into buffers of `room` bytes each: the room
// of its last attempt and the largest size the server reported. `kind`:
// the engine's read kind (a text, or a write's reply text).
struct TextCall {
  int32_t kind = TALVANE_ENGINE_READ_TEXT;
  int32_t room = 0;
  bool roomGiven = false;
  int32_t needed = 0;
  bool limited = false;  // the policy's limit stopped the read
};

// `--room`, from 1 to the most the engine lets a caller ask for.
bool room_option(const Args& args, TextCall* t, int32_t kind = TALVANE_ENGINE_READ_TEXT) {
  t->kind = kind;
  std::string error;
  if (!console::bounded_option(args, "--room", talvane_engine_read_first(kind), 1,
                               talvane_engine_read_most(kind), &t->room, &error)) {
    console::usage_error(error);
    return false;
  }
  t->roomGiven = args.value("--room") != nullptr;
  return true;
}

// Runs `call(room, &needed)` (`needed`: the largest size the server
// reported). With --room, or when the request may not be sent twice
// (`again` false), once with the room given; otherwise under the engine's
// read policy, with room that grows as the server reports.
template <class Call>
int32_t text_call(const Options& o, TextCall* t, bool again, Call call) {
  auto once = [&](int32_t room, int32_t* needed) {
    t->needed = 0;
    int32_t code = console::remote(o, [&] { return call(room, &t->needed); });
    *needed = t->needed;
    return code;
  };
  int32_t unused = 0;
  if (t->roomGiven || !again) return once(t->room, &unused);
  console::PolicyRead read =
      console::read_under_policy(t->kind, 0, 0, [&](int32_t room, int32_t* reported, bool* over) {
        int32_t code = once(room, reported);
        *over = code == TALVANE_ADMIN_OK && *reported > room;
        return code;
      });
  t->room = read.room;
  t->limited = read.code == talvane_engine_read_limit_code() && !read.partial;
  if (read.code == talvane_engine_read_limit_code()) t->needed = read.needed;
  return read.code;
}

// After a text call: says what the room cut or what room to give, and
// marks the JSON. `what` names the texts.
void room_report(const Options& o, const TextCall& t, int32_t code, const char* what, Json* data) {
  const bool small =
      code == TALVANE_ADMIN_E_BUFFER_TOO_SMALL || code == TALVANE_ADMIN_E_STRING_SIZE;
  if (t.needed <= t.room) {
    if (code == TALVANE_ADMIN_OK) (*data)["complete"] = true;
    if (small && !o.json) {
      std::string next = t.roomGiven ? "give a larger --room (at most " +
                                           std::to_string(talvane_engine_read_most(t.kind)) + ")"
                                     : "the server did not say how much it needs";
      std::fprintf(console::err(), "talvane-admin: the %s did not fit in %d bytes: %s\n", what,
                   static_cast<int>(t.room), next.c_str());
    }
    return;
  }
  (*data)["roomNeeded"] = t.needed;
  if (code == TALVANE_ADMIN_OK) (*data)["complete"] = false;
  if (o.json) return;
  std::string asked = t.roomGiven ? "--room " + std::to_string(t.room)
                                  : std::to_string(t.room) +
                                        " bytes, the most a read takes "
                                        "without --room,";
  std::fprintf(console::err(),
               "talvane-admin: the server needs %d bytes of room for the %s; %s %s: %s\n",
               static_cast<int>(t.needed), what, asked.c_str(),
               code == TALVANE_ADMIN_OK ? "showed only their start" : "is too small",
               console::room_advice(t.kind, t.needed, "--room").c_str());
}

// ---- db ----

int db_permissions(const Options& o, const Args& args) {
  int32_t query = 0;
  std::string error;
  if (!console::int_argument(args, 0, "QUERY", &query, &error)) return console::usage_error(error);
  int32_t value1 = 0, value2 = 0;
  int32_t code = console::remote(o, [&] {
    return talvane_engine_GetRemoteDBPermis(console::engine(), o.server.c_str(), 0, query, &value1,
                                            &value2);
  });
  Json data = Json::object();
  if (code == TALVANE_ADMIN_OK) {
    data = {{"query", query}, {"value1", value1}, {"value2", value2}};
    if (!o.json)
      std::fprintf(console::out(), "permissions for query %d: %d, 0x%08X\n",
                   static_cast<int>(query), static_cast<int>(value1),
                   static_cast<unsigned>(value2));
  }
  return console::finish(o, code, data);
}

int db_version(const Options& o, const Args& args) {
  TextCall t;
  if (!room_option(args, &t)) return 2;
  std::vector<char> text;
  int32_t v1 = 0, v2 = 0, v3 = 0, size = 0;
  int32_t code = text_call(o, &t, true, [&](int32_t room, int32_t* needed) {
    text.assign(static_cast<size_t>(room) + 1, '\0');
    size = room;
    int32_t c = talvane_engine_GetRemoteDBVersion(console::engine(), o.server.c_str(), 0, &v1, &v2,
                                                  &v3, text.data(), &size);
    *needed = size;
    return c;
  });
  Json data = Json::object();
  if (code == TALVANE_ADMIN_OK) {
    std::string s = text_of(text, std::min(size, t.room));
    data["version"] = {v1, v2, v3};
    console::put_text(data, "text", s);
    if (!o.json)
      std::fprintf(console::out(), "database version %d.%d.%d: %s\n", static_cast<int>(v1),
                   static_cast<int>(v2), static_cast<int>(v3), console::safe(s).c_str());
  }
  room_report(o, t, code, "version text", &data);
  return console::finish(o, code, data);
}

int db_clock(const Options& o, const Args&) {
  int32_t status = -1;
  int32_t code = console::remote(o, [&] {
    return talvane_engine_GetRemoteDBClockStatus(console::engine(), o.server.c_str(), 0, &status);
  });
  Json data = Json::object();
  if (code == TALVANE_ADMIN_OK) {
    data["clockStatus"] = status;
    if (!o.json) std::fprintf(console::out(), "clock task status: %d\n", static_cast<int>(status));
  }
  return console::finish(o, code, data);
}

// ---- audit ----

int audit_get(const Options& o, const Args& args) {
  TextCall t;
  if (!room_option(args, &t)) return 2;
  std::vector<char> text1, text2;
  int32_t value1 = 0, value2 = 0, size1 = 0, size2 = 0;
  int32_t code = text_call(o, &t, true, [&](int32_t room, int32_t* needed) {
    text1.assign(static_cast<size_t>(room) + 1, '\0');
    text2.assign(static_cast<size_t>(room) + 1, '\0');
    size1 = size2 = room;
    int32_t c = talvane_engine_GetRemoteAuditTrailConfiguration(console::engine(), o.server.c_str(),
                                                                0, &value1, &value2, text1.data(),
                                                                &size1, text2.data(), &size2);
    *needed = std::max(size1, size2);
    return c;
  });
  Json data = Json::object();
  if (code == TALVANE_ADMIN_OK) {
    std::string t1 = text_of(text1, std::min(size1, t.room));
    std::string t2 = text_of(text2, std::min(size2, t.room));
    data = {{"value1", value1}, {"value2", value2}};
    console::put_text(data, "text1", t1);
    console::put_text(data, "text2", t2);
    if (!o.json)
      std::fprintf(console::out(), "audit trail: %d, %d\n  %s\n  %s\n", static_cast<int>(value1),
                   static_cast<int>(value2), console::safe(t1).c_str(), console::safe(t2).c_str());
  }
  room_report(o, t, code, "audit trail texts", &data);
  return console::finish(o, code, data);
}

int audit_set(const Options& o, const Args& args) {
  TextCall t;
  // The reply of a write is asked for once, with the layers' room for it.
  if (!room_option(args, &t, TALVANE_ENGINE_READ_REPLY_TEXT)) return 2;
  int32_t value1 = 0, value2 = 0;
  std::string error;
  if (!console::int_argument(args, 0, "VALUE1", &value1, &error) ||
      !console::int_argument(args, 1, "VALUE2", &value2, &error))
    return console::usage_error(error);
  std::vector<char> text;
  int32_t size = 0;
  // A setting is sent once: a reply that did not fit is reported.
  int32_t code = text_call(o, &t, false, [&](int32_t room, int32_t* needed) {
    text.assign(static_cast<size_t>(room) + 1, '\0');
    size = room;
    int32_t c = talvane_engine_SetRemoteAuditTrailConfiguration(
        console::engine(), o.server.c_str(), 0, value1, value2, &size, text.data());
    *needed = size;
    return c;
  });
  Json data = Json::object();
  if (code == TALVANE_ADMIN_OK) {
    std::string s = text_of(text, std::min(size, t.room));
    console::put_text(data, "reply", s);
    if (!o.json) std::fprintf(console::out(), "%s\n", console::safe(s).c_str());
  }
  room_report(o, t, code, "reply", &data);
  return console::finish(o, code, data);
}

// ---- bpc ----

int bpc_get(const Options& o, const Args& args) {
  TextCall t;
  if (!room_option(args, &t)) return 2;
  std::vector<char> workspace, date;
  int32_t workspaceSize = 0, dateSize = 0;
  int32_t code = text_call(o, &t, true, [&](int32_t room, int32_t* needed) {
    workspace.assign(static_cast<size_t>(room) + 1, '\0');
    date.assign(static_cast<size_t>(room) + 1, '\0');
    workspaceSize = dateSize = room;
    int32_t c = talvane_engine_GetRemoteBPCParameters(console::engine(), o.server.c_str(), 0,
                                                      workspace.data(), &workspaceSize, date.data(),
                                                      &dateSize);
    *needed = std::max(workspaceSize, dateSize);
    return c;
  });
  Json data = Json::object();
  if (code == TALVANE_ADMIN_OK) {
    std::string w = text_of(workspace, std::min(workspaceSize, t.room));
    std::string d = text_of(date, std::min(dateSize, t.room));
    console::put_text(data, "workspace", w);
    console::put_text(data, "activeDate", d);
    if (!o.json)
      std::fprintf(console::out(), "workspace:   %s\nactive date: %s\n", console::safe(w).c_str(),
                   console::safe(d).c_str());
  }
  room_report(o, t, code, "BPC texts", &data);
  return console::finish(o, code, data);
}

int bpc_set(const Options& o, const Args& args) {
  const auto& p = args.positional;
  if (p.size() != 2) return console::usage_error("bpc set needs WORKSPACE ACTIVE_DATE");
  // Each text goes with its NUL.
  int32_t code = console::remote(o, [&] {
    return talvane_engine_SetRemoteBPCParameters(
        console::engine(), o.server.c_str(), 0, p[0].c_str(), static_cast<int32_t>(p[0].size() + 1),
        p[1].c_str(), static_cast<int32_t>(p[1].size() + 1));
  });
  return console::finish(o, code);
}

// ---- lists ----

struct Row {
  std::string name;
  // One number for a right, two for a role or access entry. print_rows pairs them by position with
  // the column names, so a caller must pass at least as many columns as there are values.
  std::vector<int32_t> values;
};

struct Listing {
  std::vector<Row> rows;
  // `count` is what was read, `total` what the server says it holds, and `max` the room given with
  // --max or, without it, the number read.
  int32_t count = 0, total = 0, max = 0;
  bool maxGiven = false;
  int32_t needed = 0;              // after the policy's limit stopped a read: the server's count
  std::vector<size_t> unwritable;  // rows whose name fills its whole field (no write takes it)
  // Uses >= so that a total smaller than the number of entries received isn't taken for a cut
  // list.
  bool complete() const { return count >= total; }
};

template <class Entry>
Row row_of(const Entry& e) {
  return {name_of(e.name, sizeof e.name), {e.value1, e.value2}};
}
// RightEntry has one value where the template expects two. Overload resolution prefers this plain
// function, so list_call can treat the entry types alike.
inline Row row_of(const RightEntry& e) { return {name_of(e.name, sizeof e.name), {e.value}}; }

// Fetches a list under the C++ layer's read policy: with --max, once with
// that room (a list it cuts is kept, with the server's count); without it
// with room that grows as the server reports, up to the policy's limit,
// where the read fails with its code (-147) and the server's count.
// `call(server, 0, count, entries, total)`.
template <class Entry, class Call>
int32_t list_call(const Options& o, const Args& args, const char* exportName, Listing* l, Call call,
                  int* usage) {
  std::string error;
  if (!console::bounded_option(args, "--max", 0, 1, ta::policy::most(ta::policy::kEntries), &l->max,
                               &error)) {
    *usage = console::usage_error(error);
    return 0;
  }
  l->maxGiven = args.value("--max") != nullptr;
  ta::Room room = l->maxGiven ? ta::Room::fixed(l->max) : ta::Room();
  try {
    ta::EntryList<Entry> got = ta::read_entries<Entry>(
        o.server, exportName, room, l->maxGiven,
        [&](int32_t* count, Entry* entries, int32_t* total) {
          return console::remote(o, [&] {
            return call(console::engine(), o.server.c_str(), 0, count, entries, total);
          });
        });
    for (const Entry& e : got.entries) l->rows.push_back(row_of(e));
    l->count = static_cast<int32_t>(got.entries.size());
    l->total = got.total;
    if (!l->maxGiven) l->max = l->count;
    for (size_t i = 0; i < got.entries.size(); ++i)
      if (l->rows[i].name.size() > ta::name_room<Entry>()) l->unwritable.push_back(i);
    return TALVANE_ADMIN_OK;
  } catch (const ta::Error& e) {
    if (e.code() == ta::policy::limit_code()) l->needed = e.room_needed();
    return e.code();
  }
}

// "# 2 names fill their 32-byte field: ...": names an older procedure
// may have cut to its fixed field (`field` bytes; 0 when the call has no
// such field), as a cut list is said; empty when none fills it.
std::string filled_note(const Listing& l, size_t field, size_t* filled) {
  *filled = 0;
  // A field of 0 switches the count off, as the --ex calls do. With a 32-byte field, a name of 31
  // bytes passes and one of 32 is counted.
  for (const Row& r : l.rows) *filled += field != 0 && r.name.size() >= field;
  if (*filled == 0) return "";
  bool one = *filled == 1;
  // The leading "# " marks a note line under the table. The CSV path skips those two characters,
  // so they must stay at the front.
  return "# " + console::counted(static_cast<int64_t>(*filled), "name fills", "names fill") +
         (one ? " its " : " their ") + std::to_string(field) +
         "-byte field: the server may have cut " + (one ? "it" : "them") +
         " (--ex reads names of up to 63 bytes)";
}

// A list as a table with a closing count line, as CSV, or as JSON.
// `field`: the bytes of a name's fixed field in the call's entries (0 for
// none), for the note on names that fill it.
int print_rows(const Options& o, int32_t code, const std::vector<const char*>& columns,
               const Listing& l, bool csv, bool partialAllowed, size_t field = 0) {
  if (code == ta::policy::limit_code() && !l.maxGiven) {
    // The policy's limit stopped the read: never a quiet partial list.
    Json data = {{"complete", false}};
    std::string text = "the list is longer than the " +
                       std::to_string(ta::policy::limit(ta::policy::kEntries)) +
                       " entries a read takes without --max";
    if (l.needed > 0) {
      data["totalCount"] = l.needed;
      text = "the server holds " + std::to_string(l.needed) + " entries, more than the " +
             std::to_string(ta::policy::limit(ta::policy::kEntries)) +
             " a read takes without --max: " +
             console::room_advice(TALVANE_ENGINE_READ_ENTRIES, l.needed, "--max");
    }
    if (!o.json) std::fprintf(console::err(), "talvane-admin: %s\n", text.c_str());
    return console::finish(o, code, data);
  }
  if (code != TALVANE_ADMIN_OK) return console::finish(o, code);
  Json data = {{"complete", l.complete()}, {"entryCount", l.count}, {"totalCount", l.total}};
  size_t filled = 0;
  std::string note = filled_note(l, field, &filled);
  if (filled > 0) data["namesFillingField"] = filled;
  Json entries = Json::array();
  for (size_t i = 0; i < l.rows.size(); ++i) {
    const Row& r = l.rows[i];
    Json e = Json::object();
    console::put_text(e, "name", r.name);
    for (size_t v = 0; v < r.values.size(); ++v) e[columns[v]] = r.values[v];
    if (std::find(l.unwritable.begin(), l.unwritable.end(), i) != l.unwritable.end())
      e["writable"] = false;
    entries.push_back(e);
  }
  data["entries"] = entries;
  if (!l.unwritable.empty()) data["unwritable"] = l.unwritable.size();
  if (o.json) return console::finish(o, code, data);
  std::string unwritable;
  for (size_t i : l.unwritable)
    unwritable += (unwritable.empty() ? "" : ", ") + console::safe(l.rows[i].name);
  if (csv && !note.empty()) std::fprintf(console::err(), "talvane-admin: %s\n", note.c_str() + 2);
  if (csv) {
    if (!l.complete() && !partialAllowed)
      return console::fail(o,
                           "the server holds " + std::to_string(l.total) + " entries and --max " +
                               std::to_string(l.max) + " gives " + std::to_string(l.count) +
                               ": nothing written; give a larger --max, or --partial for a "
                               "partial list",
                           1);
    if (!l.unwritable.empty() && !partialAllowed)
      return console::fail(o,
                           std::to_string(l.unwritable.size()) +
                               " name(s) fill all their bytes and cannot be written back (" +
                               unwritable +
                               "): nothing written; --partial writes the list without them",
                           1);
    if (!l.unwritable.empty())
      std::fprintf(console::err(), "talvane-admin: left out, as no write takes them back: %s\n",
                   unwritable.c_str());
    std::fprintf(console::out(), "name");
    for (const char* c : columns) std::fprintf(console::out(), ",%s", c);
    std::fprintf(console::out(), "\n");
    for (size_t i = 0; i < l.rows.size(); ++i) {
      if (std::find(l.unwritable.begin(), l.unwritable.end(), i) != l.unwritable.end()) continue;
      const Row& r = l.rows[i];
      std::string line = console::csv_field(r.name);
      for (int32_t v : r.values) line += "," + std::to_string(v);
      std::fwrite(line.data(), 1, line.size(), console::out());
      std::fprintf(console::out(), "\n");
    }
    return console::finish(o, code);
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
  for (const Row& r : l.rows) {
    std::vector<std::string> line{r.name};
    for (int32_t v : r.values) line.push_back(std::to_string(v));
    cells.push_back(line);
  }
  console::print_table(headings, numeric, cells);
  if (!l.unwritable.empty())
    std::fprintf(console::out(), "# cannot be written back (the name fills all its bytes): %s\n",
                 unwritable.c_str());
  if (l.complete()) {
    std::fprintf(console::out(), "# %s\n", console::counted(l.count, "entry", "entries").c_str());
  } else {
    std::fprintf(console::out(), "# %d of %d entries: --max %d cut the list\n",
                 static_cast<int>(l.count), static_cast<int>(l.total), static_cast<int>(l.max));
  }
  if (!note.empty()) std::fprintf(console::out(), "%s\n", note.c_str());
  return console::finish(o, code);
}

int rights_list(const Options& o, const Args& args) {
  bool ex = args.has("--ex");
  Listing l;
  int usage = 0;
  int32_t code = ex ? list_call<RightEntry>(o, args, "GetRemoteRightsListEx", &l,
                                            talvane_engine_GetRemoteRightsListEx, &usage)
                    : list_call<RightEntry>(o, args, "GetRemoteRightsList", &l,
                                            talvane_engine_GetRemoteRightsList, &usage);
  if (usage != 0) return usage;
  return print_rows(o, code, {"value"}, l, false, false, ex ? 0 : sizeof(RightEntry{}.name));
}

// Prints the list of `plain`, or of `ex` with --ex.
int print_role_list(const Options& o, const Args& args, const char* plainName,
                    decltype(&talvane_engine_GetRemoteRolesList) plain, const char* exName,
                    decltype(&talvane_engine_GetRemoteRolesListEx) ex, bool csv, bool partial) {
  Listing l;
  int usage = 0;
  int32_t code = args.has("--ex") ? list_call<RoleEntryEx>(o, args, exName, &l, ex, &usage)
                                  : list_call<RoleEntry>(o, args, plainName, &l, plain, &usage);
  if (usage != 0) return usage;
  return print_rows(o, code, {"value1", "value2"}, l, csv, partial,
                    args.has("--ex") ? 0 : sizeof(RoleEntry{}.name));
}

int roles_list(const Options& o, const Args& args) {
  return print_role_list(o, args, "GetRemoteRolesList", talvane_engine_GetRemoteRolesList,
                         "GetRemoteRolesListEx", talvane_engine_GetRemoteRolesListEx, false, false);
}

int roles_refresh(const Options& o, const Args&) {
  return console::finish(o, console::remote(o, [&] {
                           return talvane_engine_RefreshRemoteRolesList(console::engine(),
                                                                        o.server.c_str());
                         }));
}

// ---- acl ----

int acl_get(const Options& o, const Args& args) {
  return print_role_list(o, args, "GetRemoteDatabaseACL", talvane_engine_GetRemoteDatabaseACL,
                         "GetRemoteDatabaseACLEx", talvane_engine_GetRemoteDatabaseACLEx,
                         args.has("--csv"), args.has("--partial"));
}

template <class Entry>
std::vector<Entry> entries_of(const std::vector<console::InputEntry>& input) {
  // The extra entry is zeroed and isn't sent, since the caller passes the input's own count.
  std::vector<Entry> out(input.size() + 1);  // never empty: data() is an array
  for (size_t i = 0; i < input.size(); ++i) {
    // Copies without a bound of its own: the names must already fit the field, which acl_set
    // ensures by giving read_entries the limit for the same entry type. The bytes after a shorter
    // name stay zero from the vector's construction.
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
  std::string shown = source == "-" ? "standard input" : console::safe(source);
  bool ex = args.has("--ex");
  std::string text, reason;
  if (!console::read_input(source, &text, &reason))
    return console::fail(o, "cannot read " + shown + " (" + reason + "); nothing was sent", 2);
  // The C++ layer's rule: a RoleEntry name may fill its 32 bytes, a
  // RoleEntryEx name ends within its 64.
  size_t limit = ex ? ta::name_room<RoleEntryEx>() : ta::name_room<RoleEntry>();
  std::vector<console::InputEntry> input;
  std::string error;
  if (!console::read_entries(text, limit, args.has("--partial"), &input, &error))
    return console::fail(o, shown + ": " + error + "; nothing was sent", 2);
  auto count = static_cast<int32_t>(input.size());
  int32_t code = 0;
  if (ex) {
    std::vector<RoleEntryEx> entries = entries_of<RoleEntryEx>(input);
    code = console::remote(o, [&] {
      return talvane_engine_SetRemoteDatabaseACLEx(console::engine(), o.server.c_str(), 0, count,
                                                   entries.data());
    });
  } else {
    std::vector<RoleEntry> entries = entries_of<RoleEntry>(input);
    code = console::remote(o, [&] {
      return talvane_engine_SetRemoteDatabaseACL(console::engine(), o.server.c_str(), 0, count,
                                                 entries.data());
    });
  }
  Json data = Json::object();
  if (code == TALVANE_ADMIN_OK) {
    data["entryCount"] = count;
    if (!o.json)
      std::fprintf(console::out(), "%s set\n", console::counted(count, "entry", "entries").c_str());
  }
  return console::finish(o, code, data);
}

using console::params::ex;
using console::params::max;
using console::params::room;

const Param kCsv{Param::kSwitch, "--csv", nullptr, "CSV, as acl set reads it"};
const Param kReplyRoom{
    Param::kOption, "--room", "N",
    console::params::kept(
        "bytes of room for the server's reply (default " +
        std::to_string(talvane_engine_read_first(TALVANE_ENGINE_READ_REPLY_TEXT)) +
        "; asked for once, as a setting is never sent twice)")};

const bool registered =
    console::add_command({"db permissions",
                          "the database permissions for a query",
                          console::sends({talvane::kProcGetDBPermis}),
                          {{Param::kPositional, "QUERY", nullptr, "the query (an integer)"}},
                          db_permissions}) &&
    console::add_command({"db version",
                          "the database version and its text",
                          console::sends({talvane::kProcGetDBVersion}),
                          {room()},
                          db_version}) &&
    console::add_command({"db clock",
                          "the database's clock task status (its meaning is the server's)",
                          console::sends({talvane::kProcGetDBClockStatus}),
                          {},
                          db_clock}) &&
    console::add_command({"audit get",
                          "the audit trail configuration",
                          console::sends({talvane::kProcGetAuditTrail}),
                          {room()},
                          audit_get}) &&
    console::add_command(
        console::changing({"audit set",
                           "set the audit trail configuration; prints the server's reply",
                           console::sends({talvane::kProcSetAuditTrail}),
                           {{Param::kPositional, "VALUE1", nullptr, "the first value"},
                            {Param::kPositional, "VALUE2", nullptr, "the second value"},
                            kReplyRoom},
                           audit_set})) &&
    console::add_command({"bpc get",
                          "the BPC workspace and active date",
                          console::sends({talvane::kProcGetBPCParameters}),
                          {room()},
                          bpc_get}) &&
    console::add_command(
        console::changing({"bpc set",
                           "set the BPC workspace and active date",
                           console::sends({talvane::kProcSetBPCParameters}),
                           {{Param::kPositional, "WORKSPACE", nullptr, "the workspace"},
                            {Param::kPositional, "ACTIVE_DATE", nullptr, "the active date"}},
                           bpc_set})) &&
    console::add_command(
        {"rights list",
         "the rights list (--ex: the newer call)",
         console::sends({talvane::kProcGetRightsList, talvane::kProcGetRightsListEx,
                         talvane::kProcServerVersion}),
         {ex, max()},
         rights_list}) &&
    console::add_command({"roles list",
                          "the roles list (--ex: 64-byte names)",
                          console::sends({talvane::kProcGetRolesList, talvane::kProcGetRolesListEx,
                                          talvane::kProcServerVersion}),
                          {ex, max()},
                          roles_list}) &&
    console::add_command(
        {"roles refresh",
         "ask the server to refresh its roles list",
         console::sends({talvane::kProcRefreshRolesList, talvane::kProcServerVersion}),
         {},
         roles_refresh}) &&
    console::add_command(
        {"acl get",
         "the database access control list (--csv: as acl set reads it)",
         console::sends({talvane::kProcGetDatabaseACL, talvane::kProcGetDatabaseACLEx,
                         talvane::kProcServerVersion}),
         {ex, max(), kCsv, console::params::partial},
         acl_get}) &&
    console::add_command(console::changing(
        {"acl set",
         "replace the access control list with the entries of FILE",
         console::sends({talvane::kProcSetDatabaseACL, talvane::kProcSetDatabaseACLEx,
                         talvane::kProcServerVersion}),
         {ex,
          {Param::kPositional, "FILE", nullptr, "CSV or JSON entries; - for standard input"},
          console::params::partial},
         acl_set}));

}  // namespace
