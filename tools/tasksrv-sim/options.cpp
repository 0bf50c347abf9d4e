/*
 * Turns the command line into an Options record and a set of configured hosts. One table of rows
 * drives the parsing, the usage text and the wording of usage errors. Process-wide options take
 * effect as they are parsed, while per-host ones are queued as closures with the --fault-hosts
 * scope in force, because the hosts do not exist until the whole line has been read and checked.
 * parse_options() then makes the hosts and replays the queue in command-line order, with each
 * matching host set as the current one, since the closures act through config(), set_fault() and
 * current_host().
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "common/hosts.h"
#include "common/suggest.h"
#include "faults.h"
#include "host.h"
#include "log.h"
#include "protocol/procedures.h"
#include "state_json.h"

namespace sim {
namespace {

// Stops short of the options, which options_usage() writes from the table, so a new option needs
// only its row to show up in the help.
const char kDescription[] =
    "usage: talvane-tasksrv-sim [options]\n"
    "\n"
    "Serves the task server's admin program (ONC RPC 300364 version 1, TCP) on\n"
    "127.0.0.1 (or each address of --hosts) with simulated state: the database\n"
    "status and state, exclusive use, tasks and subsystems, the accounts, the BPC\n"
    "parameters, the audit trail, the rights, roles and access control list.\n";

// The list of host options here is kept by hand: it has to name the rows that go through
// Parse::per_host(), since those are the ones a --fault-hosts scope limits.
const char kNotes[] =
    "The fault options are repeatable; the last one given for a procedure holds.\n"
    "PROC may be all: every procedure of the admin program.\n"
    "Host options: --rpc-version, --allow, --transition-ms, --cluster, the fault\n"
    "options, --unregistered, --mapped-port, --down, --locked. --state and\n"
    "--register serve one host only.\n"
    "\n"
    "Lists of the state (the ACL, task definitions, running tasks and the rest)\n"
    "hold at most 100000 entries: a write past that answers -116 and changes\n"
    "nothing, and a state file with a longer list is refused.\n"
    "\n"
    "With --state a write is answered only once FILE holds it (written whole\n"
    "beside FILE, flushed to the disk, renamed over it, the directory flushed),\n"
    "and no other caller sees it before that. A write the file cannot take (a\n"
    "full or read-only disk) is undone and answered -116 in the procedure's\n"
    "reply; a control RESET so is answered SYSTEM_ERR.\n"
    "\n"
    "The simulator also answers portmapper look-ups (program 100000, GETPORT) on\n"
    "its own port with its own port, so a client whose ONCRPC_PMAP_PORT names that\n"
    "port reaches it without a system portmapper.\n"
    "\n"
    "Request log: one line a request on standard error,\n"
    "  talvane-tasksrv-sim: PROC NAME caller DOMAIN\\USER result STATUS\n"
    "(caller - where the request carries no credentials; in a fleet the host's\n"
    "address comes first; the caller's names are the client's own bytes, shown\n"
    "with control characters and bytes that are not UTF-8 escaped as \\n, \\xHH\n"
    "and so on; no credential bytes and nothing secret is logged).\n"
    "\n"
    "Control program 300365 version 1 (same port), for tests, only with --control:\n"
    "1 SET_VERSION (int32 word), 2 SET_FAULT (uint32 procedure, int32 kind: 0 none,\n"
    "1 drop, 2 delay, 3 garbage, 4 oversize; int32 milliseconds), 3 RESET (state,\n"
    "version and faults back to how the simulator started), 4 OVERLAP_REPORT\n"
    "(replies int32: the most admin requests of one peer address in service at\n"
    "once, int32: the admin requests served, both since the last report). 1 to 3\n"
    "act on the host whose address the call reached. For a fleet, from any host's\n"
    "address, naming the host by a uint32 IPv4 address (0x7F000003 for 127.0.0.3;\n"
    "0 for every host): 5 SET_HOST_FAULT (uint32 address, then as SET_FAULT),\n"
    "6 SET_HOST_MODE (uint32 address, uint32 bits: 1 down, 2 unregistered,\n"
    "4 refuse every caller; all replaced), 7 RESET_HOST (uint32 address).\n"
    "Without --control its calls are refused as those of an unknown program\n"
    "(PROG_UNAVAIL) and its port look-ups answer 0.\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT (the state saved), 1 when the port,\n"
    "the state file (at start or at exit) or the registration fails, 2 for a\n"
    "usage error (an unknown option is named as typed, with the option it most\n"
    "likely stands for).\n";

// Takes the whole text as one 32-bit word, in decimal, 0x hex or leading-0 octal (base 0, so 010
// is 8). Negative numbers down to INT32_MIN wrap: -1 gives 4294967295, which lets --rpc-version
// take a signed word. Every wrapped value is at least 2147483648, so callers that cap at 65535 or
// INT32_MAX turn negatives away with the same test. *value is untouched on failure.
bool parse_u32(const std::string& text, uint32_t* value) {
  char* end = nullptr;
  // strtoll reports overflow through errno but does not clear it on success, so a stale value
  // would reject a good number.
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  // end at the start means there were no digits, as in empty text; a character left at end means
  // trailing text, as in 12x.
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < INT32_MIN || v > UINT32_MAX)
    return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// A procedure of the admin program by number, or "all" of them.
bool parse_procedures(const std::string& text, std::vector<uint32_t>* procedures) {
  // The list is cleared even when the text then turns out bad, so nothing from an earlier call
  // survives.
  procedures->clear();
  if (text == "all") {
    uint32_t count = 0;
    const talvane::ProcedureInfo* table = talvane::procedure_table(&count);
    // Procedure 0 is accepted without asking the table, here as in the single-number case below,
    // so both forms cover the same procedures.
    procedures->push_back(0);
    for (uint32_t i = 0; i < count; ++i) procedures->push_back(table[i].number);
    return true;
  }
  uint32_t procedure = 0;
  if (!parse_u32(text, &procedure) ||
      (procedure != 0 && talvane::procedure_info(procedure) == nullptr))
    return false;
  procedures->push_back(procedure);
  return true;
}

// A range of loopback hosts, FIRST-LAST or one ADDRESS.
struct Range {
  // Both ends belong to the range, so a single address has first equal to last.
  uint32_t first;
  uint32_t last;
};

// Reads either form into the same inclusive range. A reversed range is refused, and
// parse_options() counts on that when it subtracts first from last in unsigned arithmetic.
bool parse_range(const std::string& text, Range* range) {
  bool parsed;
  if (text.find('-') != std::string::npos) {
    parsed = common::parse_ipv4_range(text, &range->first, &range->last);
  } else {
    parsed = parse_address(text, &range->first);
    range->last = range->first;
  }
  return parsed && range->first <= range->last;
}

bool loopback(const Range& r) { return r.first >> 24 == 127 && r.last >> 24 == 127; }

// A per-host setting, applied as the host it is for.
struct Setting {
  size_t scope;  // into the scopes; 0 is every host
  std::function<void()> apply;
};

// What the options build up, in the order they come.
struct Parse {
  // Owned by the caller of parse_options(); process-wide rows write to it directly, even if a
  // later word makes the command line fail.
  Options* out = nullptr;
  // Without --hosts the fleet is the one address 127.0.0.1. A repeated --hosts replaces the range.
  Range fleet{0x7F000001u, 0x7F000001u};
  // Starts with one empty list, the entry for every host. It stays empty, since --fault-hosts
  // appends a list instead of filling this one.
  std::vector<std::vector<Range>> scopes = std::vector<std::vector<Range>>(1);
  std::vector<Setting> settings;
  std::string error;  // the first usage error

  void per_host(std::function<void()> apply) {
    settings.push_back({scopes.size() - 1, std::move(apply)});
  }
};

// One option: its name, the name of its value ("" for a flag), its usage
// lines, the usage error for a missing or bad value, and what it does
// with one occurrence (false: the value is bad; `error` may say why).
struct Row {
  const char* name;
  const char* value;
  const char* help;
  const char* bad;
  std::function<bool(Parse&, const std::string&)> apply;
};

// The procedure text is checked at once, so that a bad one is a usage error, but set_fault() has
// to wait for a current host. The closure keeps its own copy of the list, as the local one is gone
// by then. The milliseconds stay 0; --delay, which needs them, has its own row.
bool fault_option(Parse& p, const std::string& v, FaultKind kind) {
  std::vector<uint32_t> procedures;
  if (!parse_procedures(v, &procedures)) return false;
  p.per_host([procedures, kind] {
    for (uint32_t pr : procedures) set_fault(pr, {kind, 0});
  });
  return true;
}

// Built on the first call and kept for the life of the process, so parse_options() may hold
// pointers to its rows. Table order is also the order of the help. An empty value name makes a row
// a flag, and a flag's empty error text makes usage_of() pass over it.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"--port", "N",
       "listen on 127.0.0.1:N (0, the default, picks a free port);\n"
       "the port is printed on the first line of standard output",
       "bad --port (0 to 65535)",
       [](Parse& p, const std::string& v) {
         return parse_u32(v, &p.out->port) && p.out->port <= 65535;
       }},
      {"--hosts", "FIRST-LAST",
       "serve every loopback address from FIRST to LAST (within\n"
       "127.0.0.0/8, at most 65536) on the one port, each a host\n"
       "with its own state, settings and faults",
       "bad --hosts (FIRST-LAST, numeric addresses, FIRST not above LAST)",
       [](Parse& p, const std::string& v) {
         if (!parse_range(v, &p.fleet)) return false;
         // A well-formed range outside loopback gets its own message; the caller puts in the row's
         // general text only when error is still empty.
         if (!loopback(p.fleet)) p.error = "--hosts: only loopback addresses (127.0.0.0/8)";
         return p.error.empty();
       }},
      {"--fault-hosts", "LIST",
       "the host options after it (up to the next --fault-hosts)\n"
       "apply to the hosts of LIST only: addresses and FIRST-LAST\n"
       "ranges, comma-separated; before any, to every host",
       "bad --fault-hosts (ADDRESS or FIRST-LAST, comma-separated)",
       [](Parse& p, const std::string& list) {
         std::vector<Range> scope;
         for (size_t at = 0; at <= list.size();) {
           // find() gives npos when no comma is left; min() turns that into the end of the list,
           // and at then steps past the size and ends the loop.
           size_t comma = std::min(list.find(',', at), list.size());
           Range r{};
           if (!parse_range(list.substr(at, comma - at), &r)) return false;
           scope.push_back(r);
           at = comma + 1;
         }
         // The new scope replaces the one before it for the options that follow. Whether its
         // ranges lie within the fleet is checked after parsing, since --hosts may still come
         // later on the line.
         p.scopes.push_back(scope);
         return true;
       }},
      {"--rpc-version", "WORD",
       "the RPC server version word procedure 33 answers (default\n"
       "2; below 2 the server lacks procedures 32 and 34 to 37)",
       "bad --rpc-version (a 32-bit word)",
       [](Parse& p, const std::string& v) {
         uint32_t n = 0;
         if (!parse_u32(v, &n)) return false;
         // The word is stored signed, so 0xFFFFFFFF and -1 both end up as -1.
         p.per_host([n] { config().versionWord = static_cast<int32_t>(n); });
         return true;
       }},
      {"--state", "FILE",
       "load the whole state from FILE (JSON) when it exists, and\n"
       "save it after every write, before its answer, and at exit;\n"
       "a write FILE cannot take is undone and answered -116",
       "--state needs a FILE",
       [](Parse& p, const std::string& v) {
         p.out->statePath = v;
         return !v.empty();
       }},
      {"--allow", "DOMAIN\\USER",
       "serve only requests whose credentials name this caller\n"
       "(repeatable, case-insensitive); other callers get -129,\n"
       "or -119 for the system-account write (procedure 2).\n"
       "Procedures without credentials (28, 31 to 34, 37, 40)\n"
       "serve everyone. This is no authentication: a client names\n"
       "itself in its request, and any client may name anyone",
       "bad --allow (DOMAIN\\USER)",
       [](Parse& p, const std::string& v) {
         // Both sides of the backslash must have text. The find() comes first because front() and
         // back() must not be called on an empty string.
         if (v.find('\\') == std::string::npos || v.front() == '\\' || v.back() == '\\')
           return false;
         // Adds to the list where other host options overwrite, so an --allow for every host and
         // one under --fault-hosts both count for a host in that scope.
         p.per_host([v] { config().allowed.push_back(v); });
         return true;
       }},
      {"--transition-ms", "MS",
       "how long a database start or stop takes (default 3000);\n"
       "meanwhile other actions get -122 or -123",
       "bad --transition-ms (milliseconds)",
       [](Parse& p, const std::string& v) {
         uint32_t n = 0;
         // The setting is an int32_t, so a larger value would turn negative in the cast; negative
         // input has wrapped above the limit and fails here too.
         if (!parse_u32(v, &n) || n > INT32_MAX) return false;
         p.per_host([n] { config().transitionMs = static_cast<int32_t>(n); });
         return true;
       }},
      {"--cluster", "",
       "be a failover-cluster member: procedures 4 and 5 answer\n"
       "-185, 43 and 44 start and stop the database",
       "",
       [](Parse& p, const std::string&) {
         p.per_host([] { config().inCluster = true; });
         return true;
       }},
      {"--drop", "PROC", "read procedure PROC's requests and never answer them",
       "bad --drop (a procedure number or all; --help lists them)",
       [](Parse& p, const std::string& v) { return fault_option(p, v, FaultKind::kDrop); }},
      {"--delay", "PROC=MS", "answer procedure PROC after MS milliseconds", "bad --delay (PROC=MS)",
       [](Parse& p, const std::string& v) {
         // Split at the first equals sign: 4=500 gives procedure 4 and 500 milliseconds, and
         // all=500 gives every procedure the same delay.
         size_t eq = v.find('=');
         std::vector<uint32_t> procedures;
         uint32_t ms = 0;
         if (eq == std::string::npos || !parse_procedures(v.substr(0, eq), &procedures) ||
             !parse_u32(v.substr(eq + 1), &ms) || ms > INT32_MAX)
           return false;
         p.per_host([procedures, ms] {
           for (uint32_t pr : procedures)
             set_fault(pr, {FaultKind::kDelay, static_cast<int32_t>(ms)});
         });
         return true;
       }},
      {"--garbage", "PROC",
       "answer procedure PROC with a SUCCESS reply whose result\n"
       "does not decode (the library returns -121)",
       "bad --garbage (a procedure number or all; --help lists them)",
       [](Parse& p, const std::string& v) { return fault_option(p, v, FaultKind::kGarbage); }},
      {"--oversize", "PROC",
       "answer procedure PROC with a text or list one longer than\n"
       "the room its request gave (the library returns -147);\n"
       "procedures whose reply has neither answer as usual",
       "bad --oversize (a procedure number or all; --help lists them)",
       [](Parse& p, const std::string& v) { return fault_option(p, v, FaultKind::kOversize); }},
      {"--unregistered", "",
       "answer port look-ups for the admin program with port 0,\n"
       "as a host where the admin program is not registered",
       "",
       [](Parse& p, const std::string&) {
         p.per_host([] { config().unregistered = true; });
         return true;
       }},
      {"--mapped-port", "PORT",
       "answer port look-ups for the admin program with PORT\n"
       "instead of the simulator's own (a port where nothing\n"
       "listens makes a host whose admin port refuses)",
       "bad --mapped-port (1 to 65535)",
       [](Parse& p, const std::string& v) {
         uint32_t n = 0;
         // 0 is refused because a mappedPort of 0 means that the simulator's own port is answered.
         if (!parse_u32(v, &n) || n == 0 || n > 65535) return false;
         p.per_host([n] { config().mappedPort = static_cast<uint16_t>(n); });
         return true;
       }},
      {"--down", "",
       "nothing listens on the host's address (connections are\n"
       "refused), as a host that is down",
       "",
       [](Parse& p, const std::string&) {
         // No down_changed() is needed here: main() opens the listeners after the options are
         // parsed, and they leave out hosts that are down.
         p.per_host([] { current_host().down = true; });
         return true;
       }},
      {"--locked", "",
       "the host starts with exclusive use held (-126 for the\n"
       "procedures it locks), as if another console took it",
       "",
       [](Parse& p, const std::string&) {
         p.per_host([] { config().startLocked = true; });
         return true;
       }},
      {"--register", "",
       "register the admin program (and with --control the\n"
       "control program) with the system portmapper on\n"
       "127.0.0.1:111 (ONCRPC_PMAP_PORT if set) and unregister\n"
       "at exit, so clients need no override",
       "",
       [](Parse& p, const std::string&) {
         p.out->registering = true;
         return true;
       }},
      {"--control", "",
       "answer the control program (300365, below), with which\n"
       "tests steer the simulator; it takes no credentials, so\n"
       "anyone who reaches the port can reset the state",
       "",
       [](Parse& p, const std::string&) {
         p.out->control = true;
         return true;
       }},
      {"--idle-ms", "MS",
       "close a connection that sends no request, or no whole\n"
       "request, for MS milliseconds (default 60000); a worker\n"
       "thread with no connection for as long ends",
       "bad --idle-ms (milliseconds, at least 1)",
       [](Parse& p, const std::string& v) {
         // The upper limit matters because main() casts the value to int for the connection and
         // worker timeouts.
         return parse_u32(v, &p.out->idleMs) && p.out->idleMs != 0 && p.out->idleMs <= INT32_MAX;
       }},
      {"--max-connections", "N",
       "serve at most N connections at once (default: what the\n"
       "descriptor limit leaves room for); more wait their turn",
       "bad --max-connections (at least 1)",
       [](Parse& p, const std::string& v) {
         // 0 cannot be asked for, as connection_cap() reads it as no limit given. A value above
         // what the descriptors allow is accepted here and lowered there.
         return parse_u32(v, &p.out->maxConnections) && p.out->maxConnections != 0 &&
                p.out->maxConnections <= INT32_MAX;
       }},
      {"--peer-uid", "UID",
       "serve only connections whose client socket belongs to\n"
       "user UID (repeatable), as the kernel's table of loopback\n"
       "connections says; other clients' calls are denied\n"
       "(AUTH_ERROR: the library gives -128), port look-ups aside",
       "bad --peer-uid (a numeric user id)",
       [](Parse& p, const std::string& v) {
         uint32_t n = 0;
         // The minus sign is refused by hand: there is no upper limit here to catch a wrapped
         // value, so -1 would be taken as user 4294967295.
         if (v.empty() || v[0] == '-' || !parse_u32(v, &n)) return false;
         p.out->peerUids.push_back(n);
         return true;
       }},
      {"--quiet", "", "no request log", "",
       [](Parse&, const std::string&) {
         // Takes effect during parsing and is not carried in Options. It holds for the whole
         // process, whatever --fault-hosts scope it follows.
         set_log_quiet(true);
         return true;
       }},
  };
  return table;
}

// Where an option's usage starts: two spaces, the name and its value,
// padded to this column.
constexpr size_t kHelpColumn = 23;

// The options part of the usage, from the table.
std::string options_usage() {
  std::string out = "Options:\n";
  auto entry = [&](const std::string& left, const std::string& help) {
    std::string lead = "  " + left;
    // Pads to the help column but leaves at least one space. "  --max-connections N" has 21
    // characters and grows to 23; a lead of 25 would grow to 26 and push its first help line
    // right.
    lead.resize(std::max(lead.size() + 1, kHelpColumn), ' ');
    for (size_t at = 0; at <= help.size();) {
      size_t end = std::min(help.find('\n', at), help.size());
      out += lead + help.substr(at, end - at) + "\n";
      // Only the first line of an entry carries the name; the lines after it are indented by
      // blanks alone.
      lead.assign(kHelpColumn, ' ');
      at = end + 1;
    }
  };
  for (const Row& r : rows()) entry(std::string(r.name) + (*r.value ? " " : "") + r.value, r.help);
  entry("--help", "this text");
  entry("--version", "the simulator's version");
  return out;
}

void print_usage(FILE* out) {
  std::fputs(kDescription, out);
  std::fputs("\n", out);
  std::fputs(options_usage().c_str(), out);
  std::fputs(kNotes, out);
  uint32_t count = 0;
  const talvane::ProcedureInfo* table = talvane::procedure_table(&count);
  std::fputs("\nProcedures (PROC):\n", out);
  // Two procedures go on a line; with an odd count the last line holds one, and the test on i + 1
  // keeps the read inside the table.
  for (uint32_t i = 0; i < count; i += 2) {
    std::fprintf(out, "  %2u %-36s", table[i].number, table[i].name);
    if (i + 1 < count) std::fprintf(out, " %2u %s", table[i + 1].number, table[i + 1].name);
    std::fputs("\n", out);
  }
}

// Returns the exit status for usage errors, so that callers can report and return in one
// statement.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "talvane-tasksrv-sim: %s\n(talvane-tasksrv-sim --help shows the options)\n",
               what.c_str());
  return 2;
}

// The usage error CLI11 raised, in the words of the row it concerns.
std::string usage_of(const CLI::Error& e) {
  const std::string what = e.what();
  // Matching by name works because every name starts with two dashes: --port is not found inside
  // --mapped-port. An error that names no row with a text of its own keeps CLI11's words.
  for (const Row& r : rows())
    if (*r.bad && what.find(r.name) != std::string::npos) return r.bad;
  return what;
}

// What the parser did not take: the first word that looks like an option
// is an unknown one, named as typed, with the option it most likely
// stands for; otherwise the first word is an argument the simulator has
// no use for.
std::string unknown_of(const std::vector<std::string>& left) {
  // The list must not be empty, since front() is the fallback. A lone dash counts as an argument,
  // not as an option.
  for (const std::string& word : left) {
    if (word.size() < 2 || word[0] != '-') continue;
    // Cut at the equals sign, so that in --prot=80 the value neither appears in the message nor
    // weighs on the guess.
    std::string name = word.substr(0, word.find('='));
    std::vector<std::string> known = {"--help", "--version"};
    for (const Row& r : rows()) known.push_back(r.name);
    std::string guess = common::closest(name, known);
    return "unknown option " + name + (guess.empty() ? "" : " (did you mean " + guess + "?)");
  }
  return "unexpected argument " + left.front();
}

}  // namespace

// Returns -1 when the simulator should go on, otherwise the exit status: 0 after --help or
// --version, 2 for a usage error. The hosts are made only on the way to -1. Call it once, before
// any serving thread starts, because it creates the host list and writes host settings without
// taking a lock.
int parse_options(int argc, char** argv, Options* out) {
  Parse p;
  p.out = out;
  CLI::App app{"talvane-tasksrv-sim"};
  // Called without a name, this removes CLI11's built-in help flag, so --help becomes a plain flag
  // answered below with the usage text built here.
  app.set_help_flag();
  // Words it does not know are left over, and said below as typed.
  app.allow_extras();
  bool help = false;
  bool version = false;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  for (const Row& r : rows()) {
    const Row* row = &r;
    // Each occurrence applies when it is parsed, so that the host options
    // fall into the --fault-hosts scope they follow.
    if (*r.value == '\0') {
      app.add_flag_callback(r.name,
                            [row, &p] {
                              // After the first error no further occurrence is applied, so the
                              // message is about the earliest bad option.
                              if (p.error.empty() && !row->apply(p, "")) p.error = row->bad;
                            })
          ->trigger_on_parse()
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    } else {
      // allow_extra_args(false) holds each occurrence to one value, so a following word is not
      // swallowed as a second one. TakeAll lets the option be repeated.
      app.add_option_function<std::string>(
             r.name,
             [row, &p](const std::string& v) {
               // error is tested again after apply() because a row may have set a more exact
               // message, which must not be overwritten.
               if (p.error.empty() && !row->apply(p, v) && p.error.empty()) p.error = row->bad;
             })
          ->trigger_on_parse()
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->allow_extra_args(false);
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Error& e) {
    // A bad value met before CLI11 gave up takes precedence over CLI11's own complaint.
    if (!p.error.empty()) return usage_error(p.error);
    return usage_error(usage_of(e));
  }
  // Comes before the help test, so an unknown word is an error even beside --help.
  if (!app.remaining().empty()) return usage_error(unknown_of(app.remaining()));
  if (help) {
    print_usage(stdout);
    return 0;
  }
  if (version) {
    std::puts("talvane-tasksrv-sim " TALVANE_SIM_VERSION);
    return 0;
  }
  // Tested after --help and --version, so that either of them still answers on a line that also
  // has a bad value.
  if (!p.error.empty()) return usage_error(p.error);

  const Range& fleet = p.fleet;
  // Both ends count, so .1 to .4 makes 4 hosts. The limit is enforced before make_hosts() so that
  // an oversized range builds nothing.
  uint64_t count = uint64_t{fleet.last} - fleet.first + 1;
  if (count > kMostHosts)
    return usage_error("--hosts: at most " + std::to_string(kMostHosts) + " hosts");
  for (size_t s = 1; s < p.scopes.size(); ++s)
    for (const Range& r : p.scopes[s])
      if (r.first < fleet.first || r.last > fleet.last)
        return usage_error("--fault-hosts: " + address_text(r.first) + "-" + address_text(r.last) +
                           " is not among the --hosts");
  if (count > 1 && !out->statePath.empty())
    return usage_error("--state keeps one host's state: not with a fleet of --hosts");
  if (out->registering && (count > 1 || fleet.first != 0x7F000001u))
    return usage_error("--register serves 127.0.0.1 alone: not with --hosts");

  make_hosts(fleet.first, fleet.last);
  for (const Setting& setting : p.settings) {
    for (Host& h : hosts()) {
      bool in = setting.scope == 0;
      // For scope 0 the list is empty and in is already true. Ranges of one scope may overlap; a
      // host in several still gets the setting once.
      for (const Range& r : p.scopes[setting.scope])
        in = in || (h.address >= r.first && h.address <= r.last);
      if (!in) continue;
      // Has to come before apply(), which finds its host through the thread's current one.
      set_current_host(&h);
      setting.apply();
    }
  }
  // Ends this thread's standing as the last host configured, so that later code does not go on
  // changing that host.
  set_current_host(nullptr);
  return -1;
}

}  // namespace sim
