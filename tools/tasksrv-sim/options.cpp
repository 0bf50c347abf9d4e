#include "options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "faults.h"
#include "host.h"
#include "log.h"
#include "protocol/procedures.h"

namespace sim {
namespace {

const char kUsage[] =
    "usage: talvane-tasksrv-sim [options]\n"
    "\n"
    "Serves the task server's admin program (ONC RPC 300364 version 1, TCP) on\n"
    "127.0.0.1 (or each address of --hosts) with simulated state: the database\n"
    "status and state, exclusive use, tasks and subsystems, the accounts, the BPC\n"
    "parameters, the audit trail, the rights, roles and access control list.\n"
    "\n"
    "Options:\n"
    "  --port N             listen on 127.0.0.1:N (0, the default, picks a free port);\n"
    "                       the port is printed on the first line of standard output\n"
    "  --hosts FIRST-LAST   serve every loopback address from FIRST to LAST (within\n"
    "                       127.0.0.0/8, at most 65536) on the one port, each a host\n"
    "                       with its own state, settings and faults\n"
    "  --fault-hosts LIST   the host options after it (up to the next --fault-hosts)\n"
    "                       apply to the hosts of LIST only: addresses and FIRST-LAST\n"
    "                       ranges, comma-separated; before any, to every host\n"
    "  --rpc-version WORD   the RPC server version word procedure 33 answers (default\n"
    "                       2; below 2 the server lacks procedures 32 and 34 to 37)\n"
    "  --state FILE         load the whole state from FILE (JSON) when it exists, and\n"
    "                       write it back after every change and at exit; FILE is\n"
    "                       replaced whole (written beside it, then renamed)\n"
    "  --allow DOMAIN\\USER  serve only requests whose credentials name this caller\n"
    "                       (repeatable, case-insensitive); other callers get -129,\n"
    "                       or -119 for the system-account write (procedure 2).\n"
    "                       Procedures without credentials (28, 31 to 34, 37, 40)\n"
    "                       serve everyone\n"
    "  --transition-ms MS   how long a database start or stop takes (default 3000);\n"
    "                       meanwhile other actions get -122 or -123\n"
    "  --cluster            be a failover-cluster member: procedures 4 and 5 answer\n"
    "                       -185, 43 and 44 start and stop the database\n"
    "  --drop PROC          read procedure PROC's requests and never answer them\n"
    "  --delay PROC=MS      answer procedure PROC after MS milliseconds\n"
    "  --garbage PROC       answer procedure PROC with a SUCCESS reply whose result\n"
    "                       does not decode (the library returns -121)\n"
    "  --oversize PROC      answer procedure PROC with a text or list one longer than\n"
    "                       the room its request gave (the library returns -147);\n"
    "                       procedures whose reply has neither answer as usual\n"
    "  --unregistered       answer port look-ups for the admin program with port 0,\n"
    "                       as a host where the admin program is not registered\n"
    "  --mapped-port PORT   answer port look-ups for the admin program with PORT\n"
    "                       instead of the simulator's own (a port where nothing\n"
    "                       listens makes a host whose admin port refuses)\n"
    "  --down               nothing listens on the host's address (connections are\n"
    "                       refused), as a host that is down\n"
    "  --locked             the host starts with exclusive use held (-126 for the\n"
    "                       procedures it locks), as if another console took it\n"
    "  --register           register the admin and control programs with the system\n"
    "                       portmapper on 127.0.0.1:111 (ONCRPC_PMAP_PORT if set) and\n"
    "                       unregister them at exit, so clients need no override\n"
    "  --quiet              no request log\n"
    "  --help               this text\n"
    "  --version            the simulator's version\n"
    "The fault options are repeatable; the last one given for a procedure holds.\n"
    "PROC may be all: every procedure of the admin program.\n"
    "Host options: --rpc-version, --allow, --transition-ms, --cluster, the fault\n"
    "options, --unregistered, --mapped-port, --down, --locked. --state and\n"
    "--register serve one host only.\n"
    "\n"
    "The simulator also answers portmapper look-ups (program 100000, GETPORT) on\n"
    "its own port with its own port, so a client whose ONCRPC_PMAP_PORT names that\n"
    "port reaches it without a system portmapper.\n"
    "\n"
    "Request log: one line a request on standard error,\n"
    "  talvane-tasksrv-sim: PROC NAME caller DOMAIN\\USER result STATUS\n"
    "(caller - where the request carries no credentials; in a fleet the host's\n"
    "address comes first; no credential bytes and nothing secret is logged).\n"
    "\n"
    "Control program 300365 version 1 (same port), for tests: 1 SET_VERSION (int32\n"
    "word), 2 SET_FAULT (uint32 procedure, int32 kind: 0 none, 1 drop, 2 delay,\n"
    "3 garbage, 4 oversize; int32 milliseconds), 3 RESET (state, version and faults\n"
    "back to how the simulator started), 4 OVERLAP_REPORT (replies int32: the most\n"
    "admin requests of one peer address in service at once, int32: the admin\n"
    "requests served, both since the last report). 1 to 3 act on the host whose\n"
    "address the call reached. For a fleet, from any host's address, naming the\n"
    "host by a uint32 IPv4 address (0x7F000003 for 127.0.0.3; 0 for every host):\n"
    "5 SET_HOST_FAULT (uint32 address, then as SET_FAULT), 6 SET_HOST_MODE (uint32\n"
    "address, uint32 bits: 1 down, 2 unregistered, 4 refuse every caller; all\n"
    "replaced), 7 RESET_HOST (uint32 address).\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT (the state saved), 1 when the port,\n"
    "the state file or the registration fails, 2 for a usage error.\n";

void print_procedures(FILE* out) {
  uint32_t count = 0;
  const talvane::ProcedureInfo* table = talvane::procedure_table(&count);
  std::fputs("\nProcedures (PROC):\n", out);
  for (uint32_t i = 0; i < count; i += 2) {
    std::fprintf(out, "  %2u %-36s", table[i].number, table[i].name);
    if (i + 1 < count) std::fprintf(out, " %2u %s", table[i + 1].number, table[i + 1].name);
    std::fputs("\n", out);
  }
}

bool parse_u32(const char* text, uint32_t* value) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v < INT32_MIN || v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// A procedure of the admin program by number, or "all" of them.
bool parse_procedures(const std::string& text, std::vector<uint32_t>* procedures) {
  procedures->clear();
  if (text == "all") {
    uint32_t count = 0;
    const talvane::ProcedureInfo* table = talvane::procedure_table(&count);
    procedures->push_back(0);
    for (uint32_t i = 0; i < count; ++i) procedures->push_back(table[i].number);
    return true;
  }
  uint32_t procedure = 0;
  if (!parse_u32(text.c_str(), &procedure) ||
      (procedure != 0 && talvane::procedure_info(procedure) == nullptr))
    return false;
  procedures->push_back(procedure);
  return true;
}

int usage_error(const std::string& what) {
  std::fprintf(stderr, "talvane-tasksrv-sim: %s\n(talvane-tasksrv-sim --help shows the options)\n",
               what.c_str());
  return 2;
}

}  // namespace

namespace {

// A range of loopback hosts, FIRST-LAST or one ADDRESS.
struct Range {
  uint32_t first;
  uint32_t last;
};

bool parse_range(const std::string& text, Range* range) {
  size_t dash = text.find('-');
  std::string first = text.substr(0, dash);
  std::string last = dash == std::string::npos ? first : text.substr(dash + 1);
  return parse_address(first, &range->first) && parse_address(last, &range->last) &&
         range->first <= range->last;
}

bool loopback(const Range& r) { return r.first >> 24 == 127 && r.last >> 24 == 127; }

// A per-host setting, applied as the host it is for.
struct Setting {
  size_t scope;  // into the scopes; 0 is every host
  std::function<void()> apply;
};

}  // namespace

int parse_options(int argc, char** argv, Options* out) {
  Range fleet{0x7F000001u, 0x7F000001u};
  std::vector<std::vector<Range>> scopes(1);  // scopes[0]: every host
  std::vector<Setting> settings;
  auto per_host = [&](std::function<void()> apply) {
    settings.push_back({scopes.size() - 1, std::move(apply)});
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* v = argc - i > 1 ? argv[i + 1] : nullptr;
    auto takes_value = [&] {
      if (v == nullptr) return false;
      ++i;
      return true;
    };
    uint32_t n = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      print_procedures(stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("talvane-tasksrv-sim " TALVANE_SIM_VERSION);
      return 0;
    } else if (arg == "--port") {
      if (!takes_value() || !parse_u32(v, &out->port) || out->port > 65535)
        return usage_error("bad --port (0 to 65535)");
    } else if (arg == "--hosts") {
      if (!takes_value() || !parse_range(v, &fleet))
        return usage_error("bad --hosts (FIRST-LAST, numeric addresses, FIRST not above LAST)");
      if (!loopback(fleet)) return usage_error("--hosts: only loopback addresses (127.0.0.0/8)");
    } else if (arg == "--fault-hosts") {
      if (!takes_value()) return usage_error("--fault-hosts needs a LIST");
      std::vector<Range> scope;
      std::string list = v;
      for (size_t at = 0; at <= list.size();) {
        size_t comma = std::min(list.find(',', at), list.size());
        Range r{};
        if (!parse_range(list.substr(at, comma - at), &r))
          return usage_error("bad --fault-hosts (ADDRESS or FIRST-LAST, comma-separated)");
        scope.push_back(r);
        at = comma + 1;
      }
      scopes.push_back(scope);
    } else if (arg == "--rpc-version") {
      if (!takes_value() || !parse_u32(v, &n))
        return usage_error("bad --rpc-version (a 32-bit word)");
      per_host([n] { config().versionWord = static_cast<int32_t>(n); });
    } else if (arg == "--unregistered") {
      per_host([] { config().unregistered = true; });
    } else if (arg == "--mapped-port") {
      if (!takes_value() || !parse_u32(v, &n) || n == 0 || n > 65535)
        return usage_error("bad --mapped-port (1 to 65535)");
      per_host([n] { config().mappedPort = static_cast<uint16_t>(n); });
    } else if (arg == "--down") {
      per_host([] { current_host().down = true; });
    } else if (arg == "--locked") {
      per_host([] { config().startLocked = true; });
    } else if (arg == "--state") {
      if (!takes_value() || *v == '\0') return usage_error("--state needs a FILE");
      out->statePath = v;
    } else if (arg == "--allow") {
      if (!takes_value() || std::strchr(v, '\\') == nullptr || *v == '\\' ||
          v[std::strlen(v) - 1] == '\\')
        return usage_error("bad --allow (DOMAIN\\USER)");
      std::string caller = v;
      per_host([caller] { config().allowed.push_back(caller); });
    } else if (arg == "--transition-ms") {
      if (!takes_value() || !parse_u32(v, &n) || n > INT32_MAX)
        return usage_error("bad --transition-ms (milliseconds)");
      per_host([n] { config().transitionMs = static_cast<int32_t>(n); });
    } else if (arg == "--cluster") {
      per_host([] { config().inCluster = true; });
    } else if (arg == "--drop" || arg == "--garbage" || arg == "--oversize") {
      std::vector<uint32_t> procedures;
      if (!takes_value() || !parse_procedures(v, &procedures))
        return usage_error("bad " + arg + " (a procedure number or all; --help lists them)");
      FaultKind kind = arg == "--drop"      ? FaultKind::kDrop
                       : arg == "--garbage" ? FaultKind::kGarbage
                                            : FaultKind::kOversize;
      per_host([procedures, kind] {
        for (uint32_t p : procedures) set_fault(p, {kind, 0});
      });
    } else if (arg == "--delay") {
      const char* eq = v != nullptr ? std::strchr(v, '=') : nullptr;
      std::vector<uint32_t> procedures;
      uint32_t ms = 0;
      if (!takes_value() || eq == nullptr || !parse_procedures(std::string(v, eq), &procedures) ||
          !parse_u32(eq + 1, &ms) || ms > INT32_MAX)
        return usage_error("bad --delay (PROC=MS)");
      per_host([procedures, ms] {
        for (uint32_t p : procedures) set_fault(p, {FaultKind::kDelay, static_cast<int32_t>(ms)});
      });
    } else if (arg == "--register") {
      out->registering = true;
    } else if (arg == "--control") {
      out->control = true;
    } else if (arg == "--idle-ms") {
      if (!takes_value() || !parse_u32(v, &out->idleMs) || out->idleMs == 0 ||
          out->idleMs > INT32_MAX)
        return usage_error("bad --idle-ms (milliseconds, at least 1)");
    } else if (arg == "--max-connections") {
      if (!takes_value() || !parse_u32(v, &out->maxConnections) || out->maxConnections == 0 ||
          out->maxConnections > INT32_MAX)
        return usage_error("bad --max-connections (at least 1)");
    } else if (arg == "--quiet") {
      set_log_quiet(true);
    } else {
      return usage_error("unknown option " + arg);
    }
  }

  uint64_t count = uint64_t{fleet.last} - fleet.first + 1;
  if (count > kMostHosts)
    return usage_error("--hosts: at most " + std::to_string(kMostHosts) + " hosts");
  for (size_t s = 1; s < scopes.size(); ++s)
    for (const Range& r : scopes[s])
      if (r.first < fleet.first || r.last > fleet.last)
        return usage_error("--fault-hosts: " + address_text(r.first) + "-" + address_text(r.last) +
                           " is not among the --hosts");
  if (count > 1 && !out->statePath.empty())
    return usage_error("--state keeps one host's state: not with a fleet of --hosts");
  if (out->registering && (count > 1 || fleet.first != 0x7F000001u))
    return usage_error("--register serves 127.0.0.1 alone: not with --hosts");

  make_hosts(fleet.first, fleet.last);
  for (const Setting& setting : settings) {
    for (Host& h : hosts()) {
      bool in = setting.scope == 0;
      for (const Range& r : scopes[setting.scope])
        in = in || (h.address >= r.first && h.address <= r.last);
      if (!in) continue;
      set_current_host(&h);
      setting.apply();
    }
  }
  set_current_host(nullptr);
  return -1;
}

}  // namespace sim
