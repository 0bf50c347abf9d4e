// talvane::admin::diagnose: the probes behind a diagnosis, in the order a
// connection is made (name resolution, the portmapper, the admin program's
// registration, its port); the words are describe()'s, in the header.
#include <cstdlib>
#include <string>

#include "oncrpc/client.h"
#include "oncrpc/pmap.h"
#include "oncrpc/socket.h"
#include "talvane_admin.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace talvane::admin {
namespace {

constexpr uint32_t kAdminProgram = 300364;
constexpr uint32_t kAdminVersion = 1;
constexpr int kProbeMs = 3000;

// Winsock for the probes, whoever else has it up.
struct Layer {
  Layer() : up(oncrpc::layer_init(0) != 0) {}
  ~Layer() {
    if (up) oncrpc::layer_exit();
  }
  bool up;
};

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

std::string probe(const std::string& server, int* port) {
  uint16_t pmap = oncrpc::pmap_port();
  *port = pmap;
  if (!resolves(server)) {
    *port = 0;
    return "unresolved";
  }
  if (!connects(server, pmap)) return "no-portmapper";
  uint16_t admin = 0;
  switch (oncrpc::pmap_look_up(server.c_str(), kAdminProgram, kAdminVersion, kProbeMs, &admin)) {
    case oncrpc::PortLookUp::kFound:
      break;
    case oncrpc::PortLookUp::kNotRegistered:
      return "not-registered";
    default:
      // It takes connections but gave no answer to the look-up, which says
      // nothing of what is registered.
      return "no-portmapper";
  }
  *port = admin;
  if (!connects(server, admin)) return "refused";
  return "no-answer";
}

}  // namespace

Diagnosis diagnose(const std::string& server, bool timed_out, int* port) {
  Layer layer;
  int found = 0;
  std::string cause = probe(server, &found);
  if (port != nullptr) *port = found;
  const char* rig = std::getenv("ONCRPC_PMAP_PORT");
  return describe(cause, server, found, timed_out, rig != nullptr && *rig != '\0');
}

}  // namespace talvane::admin
