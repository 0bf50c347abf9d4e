// Database service commands: accounts, start and stop, the failover
// cluster, status and state, exclusive use, and the local unmask.
#include <cstdio>
#include <string>

#include "console.h"
#include "talvane_admin.h"

namespace {

using console::Options;
using Args = std::vector<std::string>;

constexpr int32_t kNameRoom = 256;

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A name as the server sent it: `length` bytes, trailing NULs dropped.
std::string name_text(const char* buffer, int32_t length) {
  if (length < 0) length = 0;
  if (length > kNameRoom) length = kNameRoom;
  std::string name(buffer, static_cast<size_t>(length));
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name;
}

// The optional "--option N" of a start or stop (default 0).
bool option_argument(const Args& args, int32_t* value) {
  *value = 0;
  if (args.empty()) return true;
  return args.size() == 2 && args[0] == "--option" && console::parse_int32(args[1], value);
}

int print_account(const Options& o, const char* what,
                  int32_t (*read)(const char*, int32_t, char*, int32_t*, char*, int32_t*)) {
  char domain[kNameRoom] = {};
  char user[kNameRoom] = {};
  int32_t domainSize = kNameRoom;
  int32_t userSize = kNameRoom;
  int32_t code = read(o.server.c_str(), 0, domain, &domainSize, user, &userSize);
  if (code == 0) {
    std::string d = name_text(domain, domainSize);
    std::string u = name_text(user, userSize);
    if (o.json) {
      std::printf("{\"domain\": %s, \"user\": %s}\n", json_text(d).c_str(), json_text(u).c_str());
    } else {
      std::printf("%s: %s\\%s\n", what, d.c_str(), u.c_str());
    }
  }
  return console::finish(o, code);
}

int system_account(const Options& o, const Args& args) {
  if (!args.empty()) return console::usage_error("system-account takes no arguments");
  return print_account(o, "system account", GetRemoteTalvaneSystemAccountFromRegistry);
}

int service_account(const Options& o, const Args& args) {
  if (!args.empty()) return console::usage_error("service-account takes no arguments");
  return print_account(o, "task server service account", GetRemoteTaskServerAccount);
}

int put_system_account(const Options& o, const Args& args) {
  if (args.size() != 2) return console::usage_error("put-system-account needs DOMAIN USER");
  // Sent with their terminating NULs.
  const std::string& domain = args[0];
  const std::string& user = args[1];
  int32_t code = PutRemoteTalvaneSystemAccountToRegistry(
      o.server.c_str(), 0, domain.c_str(), static_cast<int32_t>(domain.size() + 1), user.c_str(),
      static_cast<int32_t>(user.size() + 1));
  return console::finish(o, code);
}

int start_stop(const Options& o, const Args& args, const char* name,
               int32_t (*action)(const char*, int32_t, int32_t)) {
  int32_t option = 0;
  if (!option_argument(args, &option))
    return console::usage_error(std::string(name) + " takes only [--option N]");
  return console::finish(o, action(o.server.c_str(), 0, option));
}

int start(const Options& o, const Args& a) { return start_stop(o, a, "start", StartRemoteTalvane); }
int stop(const Options& o, const Args& a) { return start_stop(o, a, "stop", StopRemoteTalvane); }
int cluster_start(const Options& o, const Args& a) {
  return start_stop(o, a, "cluster-start", StartRemoteTalvaneFromCluster);
}
int cluster_stop(const Options& o, const Args& a) {
  return start_stop(o, a, "cluster-stop", StopRemoteTalvaneFromCluster);
}

// The readings of one integer.
int print_value(const Options& o, const Args& args, const char* name, const char* key,
                const char* label, int32_t (*read)(const char*, int32_t, int32_t*)) {
  if (!args.empty()) return console::usage_error(std::string(name) + " takes no arguments");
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

int in_cluster(const Options& o, const Args& a) {
  return print_value(o, a, "in-cluster", "inFailoverCluster", "in a failover cluster",
                     GetRemoteIsInFailoverCluster);
}
int status(const Options& o, const Args& a) {
  return print_value(o, a, "status", "databaseStatus", "database status", CheckRemoteTalvaneStatus);
}
int state(const Options& o, const Args& a) {
  return print_value(o, a, "state", "state", "database state", GetRemoteTalvaneState);
}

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

int statuses(const Options& o, const Args& args) {
  if (!args.empty()) return console::usage_error("statuses takes no arguments");
  int32_t word = 0;
  int32_t code = CheckRemoteAllStatuses(o.server.c_str(), 0, &word);
  if (code == 0) print_word(o, word);
  return console::finish(o, code);
}

int unmask(const Options& o, const Args& args) {
  int32_t word = 0;
  if (args.size() != 1 || !console::parse_int32(args[0], &word))
    return console::usage_error("unmask needs one WORD");
  print_word(o, word);
  return 0;
}

int set_state(const Options& o, const Args& args) {
  int32_t value = 0;
  if (args.size() != 1 || !console::parse_int32(args[0], &value))
    return console::usage_error("set-state needs one STATE");
  return console::finish(o, SetRemoteTalvaneState(o.server.c_str(), 0, value));
}

int exclusive(const Options& o, const Args& args) {
  const char* usage = "exclusive takes 'take' or 'give [LOCKID]'";
  if (args.empty()) return console::usage_error(usage);
  int32_t lockId = 0;
  if (args[0] == "take" && args.size() == 1) {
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
  if (args[0] == "give" && args.size() <= 2) {
    int32_t* id = nullptr;
    if (args.size() == 2) {
      if (!console::parse_int32(args[1], &lockId)) return console::usage_error(usage);
      id = &lockId;
    }
    return console::finish(o, GetGiveRemoteTaskServExclUse(o.server.c_str(), 0, 0, id));
  }
  return console::usage_error(usage);
}

const bool registered =
    console::add_command(
        {"system-account", "system-account", "the Talvane system account", true, system_account}) &&
    console::add_command({"put-system-account", "put-system-account DOMAIN USER",
                          "set the Talvane system account", true, put_system_account}) &&
    console::add_command({"service-account", "service-account",
                          "the account the task server service runs under", true,
                          service_account}) &&
    console::add_command({"start", "start [--option N]", "start the database", true, start}) &&
    console::add_command({"stop", "stop [--option N]", "stop the database", true, stop}) &&
    console::add_command({"cluster-start", "cluster-start [--option N]",
                          "start the database of a failover-cluster server", true,
                          cluster_start}) &&
    console::add_command({"cluster-stop", "cluster-stop [--option N]",
                          "stop the database of a failover-cluster server", true, cluster_stop}) &&
    console::add_command({"in-cluster", "in-cluster",
                          "whether the server belongs to a failover cluster", true, in_cluster}) &&
    console::add_command(
        {"statuses", "statuses", "the packed status word and its parts", true, statuses}) &&
    console::add_command({"status", "status", "the database status", true, status}) &&
    console::add_command({"state", "state", "the database state", true, state}) &&
    console::add_command(
        {"set-state", "set-state STATE", "set the database state", true, set_state}) &&
    console::add_command({"exclusive", "exclusive take|give [LOCKID]",
                          "take or give back exclusive use of the task server", true, exclusive}) &&
    console::add_command({"unmask", "unmask WORD", "split a packed status word", false, unmask});

}  // namespace
