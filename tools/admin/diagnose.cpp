// The connection diagnosis: name resolution, the portmapper, the admin
// program's registration, its port, in that order.
#include "diagnose.h"

#include <cstdlib>
#include <memory>

#include "oncrpc/pmap.h"
#include "oncrpc/socket.h"
#include "talvane_admin.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace console {
namespace {

constexpr uint32_t kAdminProgram = 300364;
constexpr uint32_t kAdminVersion = 1;
constexpr int kProbeMs = 3000;

std::unique_ptr<Diagnosis>& last() {
  static std::unique_ptr<Diagnosis> d;
  return d;
}

bool resolves(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

bool connects(const std::string& host, uint16_t port) {
  intptr_t s = oncrpc::socket_connect(host.c_str(), port, oncrpc::deadline_after(kProbeMs));
  if (s == -1) return false;
  oncrpc::socket_close(s);
  return true;
}

}  // namespace

bool unreached(int32_t code) {
  return code == TALVANE_ADMIN_E_RETRY || code == TALVANE_ADMIN_E_TRANSPORT_OPEN;
}

Json Diagnosis::json() const {
  return {{"cause", cause}, {"host", host}, {"port", port}, {"found", what}, {"next", next}};
}

std::string Diagnosis::text() const { return "  " + what + "\n  " + next + "\n"; }

Diagnosis diagnose(const std::string& server, bool timedOut) {
  Diagnosis d;
  d.host = server;
  uint16_t pmap = oncrpc::pmap_port();
  d.port = pmap;
  std::string at = server + " port " + std::to_string(pmap);
  // A test rig's portmapper port is said as such.
  const char* rig = std::getenv("ONCRPC_PMAP_PORT");
  if (rig != nullptr && *rig != '\0') at += " (from ONCRPC_PMAP_PORT)";
  if (!resolves(server)) {
    d.cause = "unresolved";
    d.port = 0;
    d.what = "the name " + server + " does not resolve to an address";
    d.next = "check the spelling of --server, or give the server's address";
    return d;
  }
  if (!connects(server, pmap)) {
    d.cause = "no-portmapper";
    d.what = "nothing answers at the portmapper, " + at;
    d.next =
        "check that the machine is up and its portmapper (rpcbind) runs, and that no "
        "firewall blocks the port";
    return d;
  }
  uint16_t port = oncrpc::pmap_getport(server.c_str(), kAdminProgram, kAdminVersion, kProbeMs);
  if (port == 0) {
    d.cause = "not-registered";
    d.what = "the portmapper at " + at + " has no admin program (300364 version 1) registered";
    d.next = "start the task server on " + server + ", or check --server names the right machine";
    return d;
  }
  d.port = port;
  at = server + " port " + std::to_string(port);
  if (!connects(server, port)) {
    d.cause = "refused";
    d.what = "the admin program is registered at " + at + ", but that port refuses connections";
    d.next = "the task server may have stopped without unregistering: restart it";
    return d;
  }
  d.cause = "no-answer";
  d.what = "the task server at " + at + " takes connections but did not answer " +
           (timedOut ? "in time" : "the call");
  d.next = timedOut ? "it may be busy: try again later, or give a longer --timeout"
                    : "it may be busy, hung or closing connections: try again later, or check "
                      "the server";
  return d;
}

const Diagnosis* last_diagnosis() { return last().get(); }

void set_last_diagnosis(const Diagnosis& diagnosis) {
  last() = std::make_unique<Diagnosis>(diagnosis);
}

void clear_last_diagnosis() { last().reset(); }

}  // namespace console
