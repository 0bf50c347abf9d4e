#include "dispatch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/escape.h"
#include "control.h"
#include "exchange.h"
#include "faults.h"
#include "host.h"
#include "in_flight.h"
#include "log.h"
#include "oncrpc/big_endian.h"
#include "oncrpc/pmap.h"
#include "portmapper.h"
#include "protocol/procedures.h"
#include "protocol/program.h"

namespace sim {
namespace {

std::vector<uint32_t> peer_uids;  // set before serving

// A whole reply record that no result record decodes from: an accepted
// SUCCESS whose result is two bytes, less than any result's first item.
bool send_garbage(oncrpc::ServerConnection& c, uint32_t xid) {
  const uint32_t words[] = {
      xid, 1 /* REPLY */, 0 /* MSG_ACCEPTED */, 0 /* AUTH_NONE */, 0 /* verifier length */,
      0 /* SUCCESS */};
  constexpr uint32_t kBodySize = sizeof words + 2;
  unsigned char record[4 + kBodySize];
  auto put = [&](size_t at, uint32_t v) { oncrpc::store_be32(record + at, v); };
  put(0, 0x80000000u | kBodySize);  // the last fragment
  for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) put(4 + 4 * i, words[i]);
  record[sizeof record - 2] = 0xFF;
  record[sizeof record - 1] = 0xFF;
  return c.send_raw(record, sizeof record);
}

std::string procedure_name(uint32_t procedure) {
  const talvane::ProcedureInfo* info = talvane::procedure_info(procedure);
  if (procedure == talvane::kProcNull) return "NULL";
  return info != nullptr ? info->name : "unknown";
}

// The caller's names are the client's bytes: escaped as the console shows
// server text (tools/common), so that none reaches the terminal raw or forges a line.
void log_admin(uint32_t procedure, const std::string& caller, const std::string& outcome) {
  log_line(host_label() + std::to_string(procedure) + " " + procedure_name(procedure) + " caller " +
           common::safe(caller) + " result " + outcome);
}

// The numeric address of a connection's peer, port left out: every
// connection of one client process on loopback shares it.
std::string peer_address(intptr_t socket) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
    return "?";
  char text[INET6_ADDRSTRLEN] = "?";
  if (peer.ss_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, &peer, sizeof v4);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
  } else if (peer.ss_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, &peer, sizeof v6);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  }
  return text;
}

// The longest request read: an ACL of the most entries with 64-byte names,
// or a definition's texts, with room to spare.
constexpr size_t kMostRequestBytes = 16u << 20;

enum class Next {
  kServe,  // the next request
  kHold,   // a dropped request: hold the connection, answer nothing
  kClose,  // a request that could not be read whole
};

Next answer_admin(oncrpc::ServerConnection& c, const oncrpc::CallHeader& h, const std::string& peer,
                  const std::atomic<bool>& stop) {
  if (h.version != talvane::ADMIN_VERSION) {
    c.finish_call();
    c.reply_accept_error(h.xid, oncrpc::kAcceptProgMismatch);
    return Next::kServe;
  }
  Fault fault;
  {
    std::lock_guard<std::mutex> lock(state_mutex());
    fault = fault_for(h.procedure);
  }
  if (fault.kind == FaultKind::kDrop) {
    log_admin(h.procedure, "-", "dropped (no reply)");
    return Next::kHold;
  }
  InFlight inFlight(peer);
  if (fault.kind == FaultKind::kDelay) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault.milliseconds);
    while (!stop && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (fault.kind == FaultKind::kGarbage) {
    inFlight.end();
    c.finish_call();
    send_garbage(c, h.xid);
    log_admin(h.procedure, "-", "garbage (undecodable reply)");
    return Next::kServe;
  }
  if (h.procedure == talvane::kProcNull) {
    inFlight.end();
    c.finish_call();
    c.reply_success(h.xid, xdr_nothing, nullptr);
    log_admin(h.procedure, "-", "answered");
    return Next::kServe;
  }
  Handler handler = find_handler(h.procedure);
  if (handler == nullptr) {
    inFlight.end();
    c.finish_call();
    c.reply_accept_error(h.xid, oncrpc::kAcceptProcUnavailable);
    log_admin(h.procedure, "-", "PROC_UNAVAIL");
    return Next::kServe;
  }
  // The whole request is read before the state lock is taken, and the
  // reply sent after it is let go: a client that stalls, mid-request or
  // not reading its answer, holds up no other. (Saving a write is the one
  // I/O under the lock.)
  if (!c.take_args(kMostRequestBytes)) {
    log_admin(h.procedure, "-", "request not read whole (connection closed)");
    return Next::kClose;
  }
  Exchange exchange(c, h);
  exchange.set_oversize(fault.kind == FaultKind::kOversize);
  exchange.set_in_flight(&inFlight);
  {
    std::lock_guard<std::mutex> lock(state_mutex());
    handler(exchange);
    if (!exchange.replied()) exchange.reply_error(oncrpc::kAcceptSystemError);
    // A write is saved before the lock is let go: no caller, this one or
    // another, hears of a change the state file does not hold.
    if (writes(h.procedure)) exchange.save();
  }
  c.send_encoded();
  std::string outcome = exchange.outcome();
  if (fault.kind == FaultKind::kDelay)
    outcome += " (delayed " + std::to_string(fault.milliseconds) + " ms)";
  log_admin(h.procedure, exchange.caller_name(), outcome);
  return Next::kServe;
}

// The user that owns the client's end of a loopback connection: the
// kernel's table of TCP sockets (/proc/net/tcp) lists it with the client's
// address as its local one and ours as its remote one. False when the
// peer is not found there (another host, or no such table).
bool peer_uid(intptr_t socket, uint32_t* uid) {
  sockaddr_in local{};
  sockaddr_in peer{};
  socklen_t length = sizeof local;
  if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET)
    return false;
  length = sizeof peer;
  if (getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      peer.sin_family != AF_INET)
    return false;
  // The table prints an address as the 32-bit word it is in memory.
  char want[64];
  std::snprintf(want, sizeof want, "%08X:%04X %08X:%04X", peer.sin_addr.s_addr,
                ntohs(peer.sin_port), local.sin_addr.s_addr, ntohs(local.sin_port));
  std::FILE* table = std::fopen("/proc/net/tcp", "r");
  if (table == nullptr) return false;
  char line[512];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, table) != nullptr) {
    // "  sl: local rem st tx:rx tr:when retrnsmt uid ..."
    char near[16];
    char far[16];
    unsigned long owner = 0;
    if (std::sscanf(line, " %*s %15s %15s %*s %*s %*s %*s %lu", near, far, &owner) != 3) continue;
    if (std::string(near) + " " + far == want) {
      *uid = static_cast<uint32_t>(owner);
      found = true;
    }
  }
  std::fclose(table);
  return found;
}

// The host a connection reached: the address it was accepted on.
Host* host_of(intptr_t socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET)
    return nullptr;
  return find_host(ntohl(local.sin_addr.s_addr));
}

}  // namespace

void set_peer_uids(std::vector<uint32_t> uids) { peer_uids = std::move(uids); }

void serve_connection(intptr_t socket, uint16_t ownPort, int idleMs,
                      const std::atomic<bool>& stop) {
  oncrpc::ServerConnection c(socket);
  Host* host = host_of(socket);
  if (host == nullptr) return;
  set_current_host(host);
  const std::string peer = peer_address(socket);
  // --peer-uid: the user the kernel says owns the client's socket.
  uint32_t uid = 0;
  const bool known = !peer_uids.empty() && peer_uid(socket, &uid);
  const bool denied = !peer_uids.empty() && (!known || std::find(peer_uids.begin(), peer_uids.end(),
                                                                 uid) == peer_uids.end());
  constexpr uint32_t kAuthTooWeak = 5;
  oncrpc::CallHeader h;
  while (!stop && c.next_call(&h, idleMs)) {
    if (h.program == oncrpc::kPortmapperProgram) {
      answer_portmapper(c, h, ownPort);
    } else if (denied) {
      c.finish_call();
      c.reply_auth_error(h.xid, kAuthTooWeak);
      log_line(host_label() + "program " + std::to_string(h.program) + " procedure " +
               std::to_string(h.procedure) + " denied: peer user " +
               (known ? std::to_string(uid) : std::string("unknown")) + " not among --peer-uid");
    } else if (h.program == kControlProgram && control_enabled()) {
      if (!answer_control(c, h)) return;
    } else if (h.program == talvane::ADMIN_PROGRAM) {
      Next next = answer_admin(c, h, peer, stop);
      if (next == Next::kClose) return;
      if (next == Next::kHold) {
        while (!stop && c.next_call(&h, idleMs)) {
        }
        return;
      }
    } else {
      c.finish_call();
      c.reply_accept_error(h.xid, oncrpc::kAcceptProgUnavailable);
    }
  }
}

}  // namespace sim
