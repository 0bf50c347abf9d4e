// The database service: start and stop (also as a failover-cluster
// member), status and state, exclusive use, the accounts, and the local
// unmask of a status word.
#include <climits>
#include <cstdio>
#include <string>

#include "console.h"
#include "talvane_admin.h"

namespace {

using console::Args;
using console::Options;

constexpr int32_t kNameRoom = 256;

// A name as the server sent it: `length` bytes, cut at the first NUL.
std::string name_text(const char* buffer, int32_t length) {
  if (length < 0) length = 0;
  if (length > kNameRoom) length = kNameRoom;
  std::string name(buffer, static_cast<size_t>(length));
  return name.substr(0, name.find('\0'));
}

// ---- database start and stop ----

int start_stop(const Options& o, const Args& args, bool start) {
  if (!args.positional.empty())
    return console::usage_error(std::string("db ") + (start ? "start" : "stop") +
                                " takes no arguments");
  int32_t option = 0;
  std::string error;
  if (!console::int_option(args, "--option", 0, INT32_MIN, INT32_MAX, &option, &error))
    return console::usage_error(error);
  bool cluster = args.has("--cluster");
  const char* server = o.server.c_str();
  int32_t code = console::waited(o, [&] {
    if (start)
      return cluster ? StartRemoteTalvaneFromCluster(server, 0, option)
                     : StartRemoteTalvane(server, 0, option);
    return cluster ? StopRemoteTalvaneFromCluster(server, 0, option)
                   : StopRemoteTalvane(server, 0, option);
  });
  return console::finish(o, code);
}

int db_start(const Options& o, const Args& a) { return start_stop(o, a, true); }
int db_stop(const Options& o, const Args& a) { return start_stop(o, a, false); }

// ---- readings of one integer ----

int print_value(const Options& o, const Args& args, const char* command, const char* key,
                const char* label,
                int32_t(TALVANE_ADMIN_CALL* read)(const char*, int32_t, int32_t*)) {
  if (!args.positional.empty())
    return console::usage_error(std::string(command) + " takes no arguments");
  int32_t value = 0;
  int32_t code = read(o.server.c_str(), 0, &value);
  if (code == 0) {
    if (o.json) {
      std::printf("{\"%s\": %d}\n", key, static_cast<int>(value));
    } else {
      std::printf("%s: %d\n", label, static_cast<int>(value));
    }
  }
  return console::finish(o, code);
}

int db_status(const Options& o, const Args& a) {
  return print_value(o, a, "db status", "databaseStatus", "database status",
                     CheckRemoteTalvaneStatus);
}
int db_cluster(const Options& o, const Args& a) {
  return print_value(o, a, "db cluster", "inFailoverCluster", "in a failover cluster",
                     GetRemoteIsInFailoverCluster);
}
int state_get(const Options& o, const Args& a) {
  return print_value(o, a, "state get", "state", "database state", GetRemoteTalvaneState);
}

int state_set(const Options& o, const Args& args) {
  int32_t value = 0;
  if (args.positional.size() != 1 || !console::parse_int32(args.positional[0], &value))
    return console::usage_error("state set needs one STATE (an integer)");
  return console::finish(o, SetRemoteTalvaneState(o.server.c_str(), 0, value));
}

// ---- the packed status word ----

void print_word(const Options& o, int32_t word) {
  int32_t bits1To2 = 0, bit0 = 0, bit3 = 0;
  UnmaskTalvaneStatuses(word, &bits1To2, &bit0, &bit3);
  if (o.json) {
    std::printf(
        "{\"statusWord\": %d, \"statusBit0\": %d, \"statusBits1To2\": %d, \"statusBit3\": %d}\n",
        static_cast<int>(word), static_cast<int>(bit0), static_cast<int>(bits1To2),
        static_cast<int>(bit3));
  } else {
    std::printf("status word 0x%08X: bit 0 = %d, bits 1-2 = %d, bit 3 = %d\n",
                static_cast<unsigned>(word), static_cast<int>(bit0), static_cast<int>(bits1To2),
                static_cast<int>(bit3));
  }
}

int status(const Options& o, const Args& args) {
  if (!args.positional.empty()) return console::usage_error("status takes no arguments");
  int32_t word = 0;
  int32_t code = CheckRemoteAllStatuses(o.server.c_str(), 0, &word);
  if (code == 0) print_word(o, word);
  return console::finish(o, code);
}

int unmask(const Options& o, const Args& args) {
  int32_t word = 0;
  if (args.positional.size() != 1 || !console::parse_int32(args.positional[0], &word))
    return console::usage_error("unmask needs one WORD");
  print_word(o, word);
  return 0;
}

// ---- exclusive use ----

int lock_take(const Options& o, const Args& args) {
  if (!args.positional.empty()) return console::usage_error("lock take takes no arguments");
  int32_t lockId = 0;
  int32_t code = GetGiveRemoteTaskServExclUse(o.server.c_str(), 0, 1, &lockId);
  if (code == 0) {
    if (o.json) {
      std::printf("{\"lockId\": %d}\n", static_cast<int>(lockId));
    } else {
      std::printf("exclusive use taken, lock id %d\n", static_cast<int>(lockId));
    }
  }
  return console::finish(o, code);
}

int lock_release(const Options& o, const Args& args) {
  int32_t lockId = 0;
  int32_t* id = nullptr;  // without one the request carries none
  if (args.positional.size() > 1 ||
      (args.positional.size() == 1 && !console::parse_int32(args.positional[0], &lockId)))
    return console::usage_error("lock release takes one LOCKID at most");
  if (args.positional.size() == 1) id = &lockId;
  return console::finish(o, GetGiveRemoteTaskServExclUse(o.server.c_str(), 0, 0, id));
}

// ---- accounts ----

int account_get(const Options& o, const Args& args) {
  if (!args.positional.empty()) return console::usage_error("account get takes only --service");
  bool service = args.has("--service");
  char domain[kNameRoom] = {};
  char user[kNameRoom] = {};
  int32_t domainSize = kNameRoom;
  int32_t userSize = kNameRoom;
  int32_t code = service ? GetRemoteTaskServerAccount(o.server.c_str(), 0, domain, &domainSize,
                                                      user, &userSize)
                         : GetRemoteTalvaneSystemAccountFromRegistry(o.server.c_str(), 0, domain,
                                                                     &domainSize, user, &userSize);
  if (code == 0) {
    std::string d = name_text(domain, domainSize);
    std::string u = name_text(user, userSize);
    if (o.json) {
      std::printf("{\"account\": %s, \"domain\": %s, \"user\": %s}\n",
                  service ? "\"service\"" : "\"system\"", console::json_string(d).c_str(),
                  console::json_string(u).c_str());
    } else {
      std::printf("%s account: %s\\%s\n", service ? "task server service" : "system", d.c_str(),
                  u.c_str());
    }
  }
  return console::finish(o, code);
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
  int32_t code = PutRemoteTalvaneSystemAccountToRegistry(
      o.server.c_str(), 0, domain.c_str(), static_cast<int32_t>(domain.size() + 1), user.c_str(),
      static_cast<int32_t>(user.size() + 1));
  return console::finish(o, code);
}

const bool registered =
    console::add_command(
        {"status", "", "the packed status word and its parts", true, "", "", status}) &&
    console::add_command({"db start", "[--cluster] [--option N]",
                          "start the database (--cluster: as a failover-cluster member)", true,
                          "--cluster", "--option", db_start}) &&
    console::add_command({"db stop", "[--cluster] [--option N]",
                          "stop the database (--cluster: as a failover-cluster member)", true,
                          "--cluster", "--option", db_stop}) &&
    console::add_command({"db status", "", "the database status", true, "", "", db_status}) &&
    console::add_command({"db cluster", "", "whether the server belongs to a failover cluster",
                          true, "", "", db_cluster}) &&
    console::add_command({"state get", "", "the database state", true, "", "", state_get}) &&
    console::add_command(
        {"state set", "STATE", "set the database state", true, "", "", state_set}) &&
    console::add_command({"lock take", "",
                          "take exclusive use of the task server; prints the lock id", true, "", "",
                          lock_take}) &&
    console::add_command(
        {"lock release", "[LOCKID]", "give exclusive use back", true, "", "", lock_release}) &&
    console::add_command({"account get", "[--service]",
                          "the system account (--service: the task server's service account)", true,
                          "--service", "", account_get}) &&
    console::add_command(
        {"account set", "DOMAIN USER", "set the system account", true, "", "", account_set}) &&
    console::add_command(
        {"unmask", "WORD", "split a packed status word (local)", false, "", "", unmask});

}  // namespace
