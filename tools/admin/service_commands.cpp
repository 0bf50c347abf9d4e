// The database service: start and stop (also as a failover-cluster
// member), status and state, exclusive use, the accounts, and the local
// unmask of a status word.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "call.h"
#include "command_line.h"
#include "config.h"
#include "main.h"
#include "output.h"
#include "talvane_admin.h"

namespace {

using console::Args;
using console::Json;
using console::Options;
using console::Param;

// A name as the server sent it: `length` bytes within the buffer, cut at
// the first NUL.
std::string name_text(const std::vector<char>& buffer, int32_t length) {
  size_t n = length < 0 ? 0 : std::min(static_cast<size_t>(length), buffer.size());
  std::string name(buffer.data(), n);
  return name.substr(0, name.find('\0'));
}

// ---- database start and stop ----

int start_stop(const Options& o, const Args& args, bool start) {
  int32_t option = 0;
  std::string error;
  if (!console::int_option(args, "--option", 0, TALVANE_ENGINE_INT32, &option, &error))
    return console::usage_error(error);
  bool cluster = args.has("--cluster");
  const char* server = o.server.c_str();
  talvane_engine_context* e = console::engine();
  int32_t code = console::remote(o, [&] {
    if (start)
      return cluster ? talvane_engine_StartRemoteTalvaneFromCluster(e, server, 0, option)
                     : talvane_engine_StartRemoteTalvane(e, server, 0, option);
    return cluster ? talvane_engine_StopRemoteTalvaneFromCluster(e, server, 0, option)
                   : talvane_engine_StopRemoteTalvane(e, server, 0, option);
  });
  return console::finish(o, code);
}

int db_start(const Options& o, const Args& a) { return start_stop(o, a, true); }
int db_stop(const Options& o, const Args& a) { return start_stop(o, a, false); }

// ---- readings of one integer ----

using Reading = int32_t(TALVANE_ENGINE_CALL*)(talvane_engine_context*, const char*, int32_t,
                                              int32_t*);

int32_t read_value(const Options& o, Reading read, int32_t* value) {
  return console::remote(o, [&] { return read(console::engine(), o.server.c_str(), 0, value); });
}

// " (running)" for a value the context names, else nothing; in the JSON
// `key`Name beside `key`.
std::string named(Json& data, const std::string& key, int32_t value,
                  const std::map<int64_t, std::string>& names) {
  const std::string* name = console::name_of(names, value);
  if (name == nullptr) return "";
  console::put_text(data, key + "Name", *name);
  return " (" + console::safe(*name) + ")";
}

int print_value(const Options& o, const char* key, const char* label, Reading read,
                const std::map<int64_t, std::string>& names) {
  int32_t value = 0;
  int32_t code = read_value(o, read, &value);
  Json data = Json::object();
  if (code == TALVANE_ADMIN_OK) {
    data[key] = value;
    std::string name = named(data, key, value, names);
    if (!o.json)
      std::fprintf(console::out(), "%s: %d%s\n", label, static_cast<int>(value), name.c_str());
  }
  return console::finish(o, code, data);
}

int db_status(const Options& o, const Args&) {
  return print_value(o, "databaseStatus", "database status",
                     talvane_engine_CheckRemoteTalvaneStatus,
                     console::value_names().databaseStatus);
}
int state_get(const Options& o, const Args&) {
  return print_value(o, "state", "database state", talvane_engine_GetRemoteTalvaneState,
                     console::value_names().state);
}

int db_cluster(const Options& o, const Args&) {
  int32_t value = 0;
  int32_t code = read_value(o, talvane_engine_GetRemoteIsInFailoverCluster, &value);
  Json data = Json::object();
  if (code == TALVANE_ADMIN_OK) {
    data["inFailoverCluster"] = value != 0;
    if (!o.json)
      std::fprintf(console::out(), "in a failover cluster: %s\n", value != 0 ? "yes" : "no");
  }
  return console::finish(o, code, data);
}

int state_set(const Options& o, const Args& args) {
  int32_t value = 0;
  std::string error;
  if (!console::int_argument(args, 0, "STATE", &value, &error)) return console::usage_error(error);
  return console::finish(o, console::remote(o, [&] {
                           return talvane_engine_SetRemoteTalvaneState(console::engine(),
                                                                       o.server.c_str(), 0, value);
                         }));
}

// ---- the packed status word ----

// The parts of a status word, each with the name the context gives it;
// *shown gets the line a person reads.
Json word_data(int32_t word, std::string* shown = nullptr) {
  int32_t bits1To2 = 0, bit0 = 0, bit3 = 0;
  UnmaskTalvaneStatuses(word, &bits1To2, &bit0, &bit3);
  const console::ValueNames& names = console::value_names();
  Json data = {{"statusWord", word}};
  data["statusBit0"] = bit0;
  std::string name0 = named(data, "statusBit0", bit0, names.bit0);
  data["statusBits1To2"] = bits1To2;
  std::string name12 = named(data, "statusBits1To2", bits1To2, names.bits1To2);
  data["statusBit3"] = bit3;
  std::string name3 = named(data, "statusBit3", bit3, names.bit3);
  if (shown != nullptr) {
    char head[64];
    std::snprintf(head, sizeof head, "status word 0x%08X: ", static_cast<unsigned>(word));
    *shown = head + ("bit 0 = " + std::to_string(bit0) + name0 +
                     ", bits 1-2 = " + std::to_string(bits1To2) + name12 +
                     ", bit 3 = " + std::to_string(bit3) + name3);
  }
  return data;
}

void print_word(int32_t word) {
  std::string line;
  word_data(word, &line);
  std::fprintf(console::out(), "%s\n", line.c_str());
}

int status(const Options& o, const Args&) {
  int32_t word = 0;
  int32_t code = read_value(o, talvane_engine_CheckRemoteAllStatuses, &word);
  if (code == TALVANE_ADMIN_OK && !o.json) print_word(word);
  return console::finish(o, code, code == TALVANE_ADMIN_OK ? word_data(word) : Json::object());
}

// Works on the argument alone: no console::remote, and so a result code fixed at 0. It shares
// print_word and word_data with status, which makes the output of the two comparable.
int unmask(const Options& o, const Args& args) {
  int32_t word = 0;
  // The count is tested first, so positional[0] is read only when it exists.
  if (args.positional.size() != 1 || !console::parse_int32(args.positional[0], &word))
    return console::usage_error("unmask needs one WORD");
  if (!o.json) print_word(word);
  return console::finish(o, 0, word_data(word));
}

// ---- exclusive use ----

int lock_take(const Options& o, const Args&) {
  int32_t lockId = 0;
  int32_t code = console::remote(o, [&] {
    return talvane_engine_GetGiveRemoteTaskServExclUse(console::engine(), o.server.c_str(), 0, 1,
                                                       &lockId);
  });
  Json data = Json::object();
  if (code == TALVANE_ADMIN_OK) {
    data["lockId"] = lockId;
    if (!o.json)
      std::fprintf(console::out(), "exclusive use taken, lock id %d\n", static_cast<int>(lockId));
  }
  return console::finish(o, code, data);
}

int lock_release(const Options& o, const Args& args) {
  int32_t lockId = 0;
  int32_t* id = nullptr;  // without one the request carries none
  std::string error;
  if (!args.positional.empty() && !console::int_argument(args, 0, "LOCKID", &lockId, &error))
    return console::usage_error(error);
  if (!args.positional.empty()) id = &lockId;
  int32_t code = console::remote(o, [&] {
    return talvane_engine_GetGiveRemoteTaskServExclUse(console::engine(), o.server.c_str(), 0, 0,
                                                       id);
  });
  // Given back without an id, the server may want the one taken.
  bool hint = code != TALVANE_ADMIN_OK && id == nullptr;
  const char* next =
      "no LOCKID was given: give the lock id that lock take printed "
      "(talvane-admin lock release LOCKID)";
  Json data = Json::object();
  if (hint) data["next"] = next;
  int status = console::finish(o, code, data);
  if (hint && !o.json) std::fprintf(console::err(), "  %s\n", next);
  return status;
}

// ---- accounts ----

// The account read whole, under the engine's read policy for texts.
int account_get(const Options& o, const Args& args) {
  bool service = args.has("--service");
  std::vector<char> domain, user;
  int32_t domainSize = 0, userSize = 0;
  auto call = service ? talvane_engine_GetRemoteTaskServerAccount
                      : talvane_engine_GetRemoteTalvaneSystemAccountFromRegistry;
  console::PolicyRead read = console::read_under_policy(
      TALVANE_ENGINE_READ_TEXT, 0, 0, [&](int32_t room, int32_t* reported, bool* over) {
        domain.assign(static_cast<size_t>(room), '\0');
        user.assign(static_cast<size_t>(room), '\0');
        domainSize = userSize = room;
        int32_t c = console::remote(o, [&] {
          return call(console::engine(), o.server.c_str(), 0, domain.data(), &domainSize,
                      user.data(), &userSize);
        });
        *reported = std::max(domainSize, userSize);
        *over = c == TALVANE_ADMIN_OK && *reported > room;
        return c;
      });
  Json data = Json::object();
  if (read.code == TALVANE_ADMIN_OK) {
    std::string d = name_text(domain, domainSize);
    std::string u = name_text(user, userSize);
    data["account"] = service ? "service" : "system";
    console::put_text(data, "domain", d);
    console::put_text(data, "user", u);
    if (!o.json)
      std::fprintf(console::out(), "%s account: %s\\%s\n",
                   service ? "task server service" : "system", console::safe(d).c_str(),
                   console::safe(u).c_str());
  } else if (read.code == talvane_engine_read_limit_code()) {
    // The policy's limit stopped it: what the server asked for, and why
    // no room the console takes holds it.
    if (read.needed > 0) data["roomNeeded"] = read.needed;
    if (!o.json)
      std::fprintf(
          console::err(),
          "talvane-admin: the account did not fit in %d bytes, the most a read of a "
          "text takes%s\n",
          static_cast<int>(read.room),
          read.needed > 0 ? (": the server asks for " + std::to_string(read.needed)).c_str() : "");
  }
  return console::finish(o, read.code, data);
}

int account_set(const Options& o, const Args& args) {
  std::string domain, user;
  const auto& p = args.positional;
  if (p.size() == 2) {
    domain = p[0];
    user = p[1];
  } else if (p.size() == 1 && p[0].find('\\') != std::string::npos) {
    domain = p[0].substr(0, p[0].find('\\'));
    user = p[0].substr(p[0].find('\\') + 1);
  } else {
    return console::usage_error("account set needs DOMAIN USER (or DOMAIN\\USER)");
  }
  // Sent with their terminating NULs.
  int32_t code = console::remote(o, [&] {
    return talvane_engine_PutRemoteTalvaneSystemAccountToRegistry(
        console::engine(), o.server.c_str(), 0, domain.c_str(),
        static_cast<int32_t>(domain.size() + 1), user.c_str(),
        static_cast<int32_t>(user.size() + 1));
  });
  return console::finish(o, code);
}

// Offered by db start and db stop. start_stop looks the switch up by this spelling, so the two
// must change together.
const Param kCluster{Param::kSwitch, "--cluster", nullptr,
                     "as a failover-cluster member (the cluster procedures)"};

// Initialising this constant is what registers the commands. The && chain runs in order and stops
// at the first add_command that returns false, leaving the later ones unregistered. kCluster has
// to stay above it, since objects at this level are initialised in the order they are written.
const bool registered =
    console::add_command({"status",
                          "the packed status word and its parts",
                          console::sends({talvane::kProcCheckAllStatuses}),
                          {},
                          status}) &&
    console::add_command(console::changing(
        {"db start",
         "start the database (--cluster: as a failover-cluster member)",
         console::sends({talvane::kProcStartTalvane, talvane::kProcStartTalvaneFromCluster}),
         {kCluster, console::params::option},
         db_start})) &&
    console::add_command(console::changing(
        {"db stop",
         "stop the database (--cluster: as a failover-cluster member)",
         console::sends({talvane::kProcStopTalvane, talvane::kProcStopTalvaneFromCluster}),
         {kCluster, console::params::option},
         db_stop})) &&
    console::add_command({"db status",
                          "the database status (a number; its meaning is the server's)",
                          console::sends({talvane::kProcCheckTalvaneStatus}),
                          {},
                          db_status}) &&
    console::add_command({"db cluster",
                          "whether the server belongs to a failover cluster",
                          console::sends({talvane::kProcIsInFailoverCluster}),
                          {},
                          db_cluster}) &&
    console::add_command({"state get",
                          "the database state (a number; its meaning is the server's)",
                          console::sends({talvane::kProcGetTalvaneState}),
                          {},
                          state_get}) &&
    console::add_command(
        console::changing({"state set",
                           "set the database state",
                           console::sends({talvane::kProcSetTalvaneState}),
                           {{Param::kPositional, "STATE", nullptr, "the new state (an integer)"}},
                           state_set})) &&
    console::add_command(
        console::changing({"lock take",
                           "take exclusive use of the task server; prints the lock id",
                           console::sends({talvane::kProcExclusiveUse}),
                           {},
                           lock_take})) &&
    console::add_command(console::changing(
        {"lock release",
         "give exclusive use back",
         console::sends({talvane::kProcExclusiveUse}),
         {{Param::kPositional, "LOCKID", nullptr, "the lock id lock take printed", true}},
         lock_release})) &&
    console::add_command(
        {"account get",
         "the system account (--service: the task server's service account)",
         console::sends({talvane::kProcGetSystemAccount, talvane::kProcGetTaskServerAccount}),
         {{Param::kSwitch, "--service", nullptr, "the task server's service account"}},
         account_get}) &&
    console::add_command(
        console::changing({"account set",
                           "set the system account",
                           console::sends({talvane::kProcPutSystemAccount}),
                           {{Param::kPositional, "DOMAIN", nullptr, "the domain (or DOMAIN\\USER)"},
                            {Param::kPositional, "USER", nullptr, "the user", true}},
                           account_set})) &&
    console::add_command({"unmask",
                          "split a packed status word (local)",
                          console::local(),
                          {{Param::kPositional, "WORD", nullptr, "a packed status word"}},
                          unmask});

}  // namespace
