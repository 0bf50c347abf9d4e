#include "probe.h"

#include <arpa/inet.h>

#include <memory>

#include "talvane_admin.hpp"
#include "target.h"

namespace exporter {
namespace {

namespace admin = talvane::admin;

// A call's time limit is kept in whole milliseconds of the runtime's
// clock: one that ended this close to the deadline ended by it.
constexpr std::chrono::milliseconds kSlack{2};

// How long a target's port look-up serves its later probes. A stale port
// costs one probe at most: refused, it is looked up again at once; a read
// that fails on it lets it go.
constexpr int32_t kKeptPortMs = 5 * 60 * 1000;

using Context = std::unique_ptr<talvane_engine_context, void (*)(talvane_engine_context*)>;

// Milliseconds left until `deadline`, rounded up; 0 once it has passed.
int32_t ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int32_t>(left.count()) + 1;
}

// What a probe reads with: its context, bounded anew before each call by
// the time left.
struct Reader {
  talvane_engine_context* context;
  admin::Client client;
  Clock::time_point deadline;

  // False when no time is left; else the next call may take what is.
  bool bound() const {
    int32_t ms = ms_until(deadline);
    if (ms == 0) return false;
    talvane_engine_context_set_time_limit_ms(context, ms);
    return true;
  }
};

using EntryCall = int32_t(TALVANE_ENGINE_CALL*)(talvane_engine_context*, const char*, int32_t,
                                                int32_t*, RoleEntry*, int32_t*);

// The entries a list holds, read under the engine's policy; every attempt
// is bounded by the time left, not only the first.
int64_t entry_count(const Reader& reader, const char* export_name, EntryCall call) {
  struct Attempt {
    const Reader& reader;
    EntryCall call;
    std::vector<RoleEntry> entries;
    int32_t count = 0;
  } state{reader, call, {}, 0};
  auto attempt = [](void* user, int32_t room, int32_t* reported, int32_t* over) -> int32_t {
    auto* a = static_cast<Attempt*>(user);
    if (!a->reader.bound()) return TALVANE_ADMIN_E_RETRY;
    a->entries.assign(static_cast<size_t>(room), RoleEntry{});
    a->count = room;
    int32_t total = 0;
    int32_t code = a->call(a->reader.context, a->reader.client.server().c_str(), 0, &a->count,
                           a->entries.data(), &total);
    if (code == 0 && (a->count < 0 || a->count > room)) return TALVANE_ADMIN_E_DECODE;
    *over = code == 0 && a->count == room && total > room ? 1 : 0;
    *reported = total > room ? total : 0;
    return code;
  };
  int32_t code = talvane_engine_read(TALVANE_ENGINE_READ_ENTRIES, 0, 0, attempt, &state, nullptr,
                                     nullptr, nullptr);
  if (code != 0) throw admin::Error(code, reader.client.server(), export_name);
  return state.count;
}

// Makes one read, adding the gauges it gives to `values`; throws
// admin::Error with the code of a call that failed.
void make_read(const Reader& reader, const Read& read,
               std::vector<std::pair<std::string, double>>* values) {
  const admin::Client& client = reader.client;
  const std::string name = read.name;
  // Every value is an integer: a server's 32-bit word or an entry count.
  auto value = [&](size_t i, int64_t v) {
    values->emplace_back(read.metrics[i], static_cast<double>(v));
  };
  if (name == "version") {
    value(0, client.version());
  } else if (name == "status_word") {
    admin::StatusWord s = client.all_statuses();
    value(0, s.word);
    value(1, s.bit0);
    value(2, s.bits1_to_2);
    value(3, s.bit3);
  } else if (name == "database_status") {
    value(0, client.database_status());
  } else if (name == "state") {
    value(0, client.state());
  } else if (name == "clock_status") {
    value(0, client.clock_status());
  } else if (name == "failover_cluster") {
    value(0, client.in_failover_cluster() ? 1 : 0);
  } else if (name == "roles") {
    value(0, entry_count(reader, "GetRemoteRolesList", talvane_engine_GetRemoteRolesList));
  } else if (name == "acl") {
    value(0, entry_count(reader, "GetRemoteDatabaseACL", talvane_engine_GetRemoteDatabaseACL));
  }
}

bool is_port(const std::string& text, uint16_t* port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int n = std::stoi(text);
  if (n < 1 || n > 65535) return false;
  *port = static_cast<uint16_t>(n);
  return true;
}

bool is_ipv6(const std::string& text) {
  in6_addr address;
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// A host name or an IPv4 address: labels of 1 to 63 letters, digits,
// hyphens and underscores, no label beginning or ending with a hyphen.
bool is_host_name(const std::string& text, std::string* why) {
  *why = target_problem(text);
  return why->empty();
}

// The module's reads, in order, until one fails or the deadline comes.
ProbeResult read_all(const Reader& reader, const Module& module) {
  ProbeResult r;
  // The reads of one request go out together, ahead of their calls. When
  // that fails, the reads open anew and say why.
  std::vector<const char*> ahead;
  for (const Read* read : module.reads)
    if (read->ahead != nullptr) ahead.push_back(read->ahead);
  if (ahead.size() > 1 && reader.bound()) {
    try {
      reader.client.send_ahead(ahead);
    } catch (const admin::Error&) {
    }
  }
  for (const Read* read : module.reads) {
    try {
      if (!reader.bound()) {
        r.outcome = ProbeResult::kTimeout;
        return r;
      }
      make_read(reader, *read, &r.values);
    } catch (const admin::Error& e) {
      const int32_t code = e.code();
      // A call cut at the probe's deadline: the probe timed out.
      if (unanswered(code) && reader.deadline - Clock::now() < kSlack) {
        r.outcome = ProbeResult::kTimeout;
        return r;
      }
      r.outcome = ProbeResult::kFailure;
      r.code = code;
      r.failed_read = read->name;
      r.up = !unanswered(code);
      // The diagnosis is bounded by the time left too; cut short, it
      // loses only its cause.
      if (diagnosed(code) && reader.bound()) r.cause = reader.client.diagnose().cause;
      return r;
    }
  }
  r.outcome = ProbeResult::kSuccess;
  r.up = true;
  return r;
}

}  // namespace

bool unanswered(int32_t code) {
  switch (code) {
    case TALVANE_ADMIN_E_RETRY:           // timed out, broken, not reached
    case TALVANE_ADMIN_E_TRANSPORT_OPEN:  // the sixth open in a row failed
    case TALVANE_ADMIN_E_DECODE:          // the reply did not decode
    case TALVANE_ADMIN_E_NAME_BLANK:      // nothing sent: no caller name
    case TALVANE_ADMIN_E_ENCODE:          // nothing sent: the names did not encode
    case TALVANE_ADMIN_E_NO_MEMORY:
    case TALVANE_ADMIN_E_RPC_INIT:
      return true;
    // Any other code counts as the server's answer, so run_probe reports up as true even though
    // the read failed.
    default:
      return false;
  }
}

bool diagnosed(int32_t code) { return admin::unreached(code); }

bool parse_target(const std::string& text, Target* target, std::string* why) {
  std::string scratch;
  if (why == nullptr) why = &scratch;
  Target t;
  std::string host = text;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) {
      *why = "the target's [ has no ]";
      return false;
    }
    host = text.substr(1, close - 1);
    std::string rest = text.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !is_port(rest.substr(1), &t.pmap_port))) {
      *why = "what follows the target's ] is not :PORT (1 to 65535)";
      return false;
    }
    if (!is_ipv6(host)) {
      *why = "the target's [ADDRESS] is not an IPv6 address";
      return false;
    }
  } else if (text.find(':') != text.rfind(':')) {
    if (!is_ipv6(text)) {
      *why = "the target is not an IPv6 address (give one with a port as [ADDRESS]:PORT)";
      return false;
    }
  } else {
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
      host = text.substr(0, colon);
      if (!is_port(text.substr(colon + 1), &t.pmap_port)) {
        *why = "the target's port is not a number from 1 to 65535";
        return false;
      }
    }
    if (!is_host_name(host, why)) return false;
  }
  t.host = host;
  *target = std::move(t);
  return true;
}

bool valid_target(const std::string& target) {
  Target t;
  return parse_target(target, &t);
}

ProbeResult run_probe(const std::string& target, const Module& module, Clock::time_point deadline) {
  ProbeResult r;
  Target where;
  if (!parse_target(target, &where, &r.error)) return r;
  Context context(talvane_engine_context_new(), talvane_engine_context_free);
  if (context == nullptr) {
    r.error = "no memory for the probe's engine context";
    return r;
  }
  talvane_engine_context_set_pmap_port(context.get(), where.pmap_port);
  // The probe's reads of one host go out on one connection.
  talvane_engine_context_keep_connection(context.get(), 1);
  talvane_engine_context_keep_ports(context.get(), kKeptPortMs);
  try {
    Reader reader{context.get(), admin::Client::on_context(context.get(), where.host), deadline};
    return read_all(reader, module);
  } catch (const std::exception& e) {
    r.error = e.what();
    return r;
  }
}

}  // namespace exporter
