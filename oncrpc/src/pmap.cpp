// Portmapper version 2 client (RFC 1833) over TCP.
#include "oncrpc/pmap.h"

#include <cstdlib>

#include "client_internal.h"
#include "oncrpc/socket.h"

namespace oncrpc {

namespace {

constexpr char kLoopback[] = "127.0.0.1";

struct Mapping {
  uint32_t program;
  uint32_t version;
  uint32_t protocol;
  uint32_t port;
};

int xdr_mapping(XdrStream* xs, void* p) {
  Mapping* m = static_cast<Mapping*>(p);
  return xdr_uint32(xs, &m->program) && xdr_uint32(xs, &m->version) &&
         xdr_uint32(xs, &m->protocol) && xdr_uint32(xs, &m->port);
}

int xdr_word(XdrStream* xs, void* p) { return xdr_uint32(xs, static_cast<uint32_t*>(p)); }

// One portmapper call on a fresh connection; the reply is one word.
bool portmapper_call(const net::Address& portmapper, uint32_t procedure, Mapping* mapping,
                     uint32_t* answer, int64_t deadline) {
  intptr_t s = net::connect_address(portmapper, deadline, false);
  if (s < 0) return false;
  return call_once(s, kPortmapperProgram, kPortmapperVersion, procedure, &xdr_mapping, mapping,
                   &xdr_word, answer, deadline) == kCallSuccess;
}

// The portmapper on 127.0.0.1.
bool local_call(uint32_t procedure, Mapping* mapping) {
  net::AddressList list;
  if (!list.resolve(kLoopback, true)) return false;
  net::Address portmapper;
  if (!net::make_address(list.first(), pmap_port(), &portmapper)) return false;
  uint32_t agreed = 0;
  return portmapper_call(portmapper, procedure, mapping, &agreed,
                         deadline_after(create_timeout_ms())) &&
         agreed != 0;
}

}  // namespace

uint16_t pmap_getport_at(const net::Address& portmapper, uint32_t program, uint32_t version,
                         int64_t deadline) {
  Mapping mapping{program, version, kIpProtoTcp, 0};
  uint32_t port = 0;
  if (!portmapper_call(portmapper, kPmapProcGetPort, &mapping, &port, deadline)) return 0;
  return port > 0xFFFFu ? 0 : static_cast<uint16_t>(port);
}

uint16_t pmap_getport(const char* host, uint32_t program, uint32_t version, int timeoutMs) {
  int64_t deadline = deadline_after(timeoutMs);
  net::AddressList list;
  if (host == nullptr || !list.resolve(host, false)) return 0;
  uint16_t portmapperPort = pmap_port();
  for (const addrinfo* ai = list.first(); ai != nullptr; ai = ai->ai_next) {
    net::Address portmapper;
    if (!net::make_address(ai, portmapperPort, &portmapper)) continue;
    uint16_t port = pmap_getport_at(portmapper, program, version, deadline);
    if (port != 0) return port;
    if (net::wait_ms(deadline) == 0) break;
  }
  return 0;
}

bool pmap_register(uint32_t program, uint32_t version, uint16_t port) {
  Mapping mapping{program, version, kIpProtoTcp, port};
  return local_call(kPmapProcSet, &mapping);
}

bool pmap_unregister(uint32_t program, uint32_t version) {
  Mapping mapping{program, version, 0, 0};
  return local_call(kPmapProcUnset, &mapping);
}

uint16_t pmap_port() {
  const char* text = std::getenv("ONCRPC_PMAP_PORT");
  if (text != nullptr && *text != '\0') {
    char* stop = nullptr;
    long value = std::strtol(text, &stop, 10);
    if (*stop == '\0' && value > 0 && value <= 0xFFFF) return static_cast<uint16_t>(value);
  }
  return kPortmapperPort;
}

}  // namespace oncrpc
