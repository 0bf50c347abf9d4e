#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "faults.h"
#include "log.h"
#include "protocol/procedures.h"
#include "settings.h"

namespace sim {
namespace {

const char kUsage[] =
    "usage: talvane-tasksrv-sim [options]\n"
    "\n"
    "Serves the task server's admin program (ONC RPC 300364 version 1, TCP) on\n"
    "127.0.0.1 with simulated state: the database status and state, exclusive use,\n"
    "tasks and subsystems, the accounts, the BPC parameters, the audit trail, the\n"
    "rights, roles and access control list.\n"
    "\n"
    "Options:\n"
    "  --port N             listen on 127.0.0.1:N (0, the default, picks a free port);\n"
    "                       the port is printed on the first line of standard output\n"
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
    "  --register           register the admin and control programs with the system\n"
    "                       portmapper on 127.0.0.1:111 (ONCRPC_PMAP_PORT if set) and\n"
    "                       unregister them at exit, so clients need no override\n"
    "  --quiet              no request log\n"
    "  --help               this text\n"
    "  --version            the simulator's version\n"
    "The fault options are repeatable; the last one given for a procedure holds.\n"
    "\n"
    "The simulator also answers portmapper look-ups (program 100000, GETPORT) on\n"
    "its own port with its own port, so a client whose ONCRPC_PMAP_PORT names that\n"
    "port reaches it without a system portmapper.\n"
    "\n"
    "Request log: one line a request on standard error,\n"
    "  talvane-tasksrv-sim: PROC NAME caller DOMAIN\\USER result STATUS\n"
    "(caller - where the request carries no credentials; no credential bytes and\n"
    "nothing secret is logged).\n"
    "\n"
    "Control program 300365 version 1 (same port), for tests: 1 SET_VERSION (int32\n"
    "word), 2 SET_FAULT (uint32 procedure, int32 kind: 0 none, 1 drop, 2 delay,\n"
    "3 garbage, 4 oversize; int32 milliseconds), 3 RESET (state, version and faults\n"
    "back to how the simulator started), 4 OVERLAP_REPORT (replies int32: the most\n"
    "admin requests of one peer address in service at once, int32: the admin\n"
    "requests served, both since the last report).\n"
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

// A procedure of the admin program, by number.
bool parse_procedure(const char* text, uint32_t* procedure) {
  return parse_u32(text, procedure) &&
         (*procedure == 0 || talvane::procedure_info(*procedure) != nullptr);
}

int usage_error(const std::string& what) {
  std::fprintf(stderr, "talvane-tasksrv-sim: %s\n(talvane-tasksrv-sim --help shows the options)\n",
               what.c_str());
  return 2;
}

}  // namespace

int parse_options(int argc, char** argv, Options* out) {
  sim::Config& config = sim::config();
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
    } else if (arg == "--port") {
      if (!takes_value() || !parse_u32(v, &out->port) || out->port > 65535)
        return usage_error("bad --port (0 to 65535)");
    } else if (arg == "--version") {
      std::puts("talvane-tasksrv-sim " TALVANE_SIM_VERSION);
      return 0;
    } else if (arg == "--rpc-version") {
      if (!takes_value() || !parse_u32(v, &n))
        return usage_error("bad --rpc-version (a 32-bit word)");
      config.versionWord = static_cast<int32_t>(n);
    } else if (arg == "--unregistered") {
      config.unregistered = true;
    } else if (arg == "--mapped-port") {
      if (!takes_value() || !parse_u32(v, &n) || n == 0 || n > 65535)
        return usage_error("bad --mapped-port (1 to 65535)");
      config.mappedPort = static_cast<uint16_t>(n);
    } else if (arg == "--state") {
      if (!takes_value() || *v == '\0') return usage_error("--state needs a FILE");
      out->statePath = v;
    } else if (arg == "--allow") {
      if (!takes_value() || std::strchr(v, '\\') == nullptr || *v == '\\' ||
          v[std::strlen(v) - 1] == '\\')
        return usage_error("bad --allow (DOMAIN\\USER)");
      config.allowed.push_back(v);
    } else if (arg == "--transition-ms") {
      if (!takes_value() || !parse_u32(v, &n) || n > INT32_MAX)
        return usage_error("bad --transition-ms (milliseconds)");
      config.transitionMs = static_cast<int32_t>(n);
    } else if (arg == "--cluster") {
      config.inCluster = true;
    } else if (arg == "--drop" || arg == "--garbage" || arg == "--oversize") {
      if (!takes_value() || !parse_procedure(v, &n))
        return usage_error("bad " + arg + " (a procedure number; --help lists them)");
      sim::FaultKind kind = arg == "--drop"      ? sim::FaultKind::kDrop
                            : arg == "--garbage" ? sim::FaultKind::kGarbage
                                                 : sim::FaultKind::kOversize;
      sim::set_fault(n, {kind, 0});
    } else if (arg == "--delay") {
      const char* eq = v != nullptr ? std::strchr(v, '=') : nullptr;
      uint32_t ms = 0;
      if (!takes_value() || eq == nullptr || !parse_procedure(std::string(v, eq).c_str(), &n) ||
          !parse_u32(eq + 1, &ms) || ms > INT32_MAX)
        return usage_error("bad --delay (PROC=MS)");
      sim::set_fault(n, {sim::FaultKind::kDelay, static_cast<int32_t>(ms)});
    } else if (arg == "--register") {
      out->registering = true;
    } else if (arg == "--quiet") {
      sim::set_log_quiet(true);
    } else {
      return usage_error("unknown option " + arg);
    }
  }

  return -1;
}

}  // namespace sim
