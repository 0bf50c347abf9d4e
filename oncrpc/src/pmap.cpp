// Portmapper version 2 client (RFC 1833) over TCP.
#include "oncrpc/pmap.h"

#include <cstdlib>

#include "client_internal.h"
#include "oncrpc/socket.h"

namespace oncrpc {

namespace {

constexpr char kLoopback[] = "127.0.0.1";

// Argument of every call made here, with the fields in the order the portmapper protocol puts them
// on the wire. `port` takes 32 bits because XDR has no shorter integer.
struct Mapping {
  uint32_t program;
  uint32_t version;
  uint32_t protocol;
  uint32_t port;
};

// The order of these calls is the wire layout and must stay as it is. The chain stops at the first
// field that fails, which fails the whole routine.
int xdr_mapping(XdrStream* xs, void* p) {
  Mapping* m = static_cast<Mapping*>(p);
  return xdr_uint32(xs, &m->program) && xdr_uint32(xs, &m->version) &&
         xdr_uint32(xs, &m->protocol) && xdr_uint32(xs, &m->port);
}

int xdr_word(XdrStream* xs, void* p) { return xdr_uint32(xs, static_cast<uint32_t*>(p)); }

// One portmapper call on a fresh connection; the reply is one word.
// kCallFailed when no connection was made.
CallStatus portmapper_status(const net::Address& portmapper, uint32_t procedure, Mapping* mapping,
                             uint32_t* answer, int64_t deadline) {
  // One absolute deadline bounds the connect and the call together, so time spent connecting is
  // taken from the wait for the reply.
  intptr_t s = net::connect_address(portmapper, deadline, false);
  if (s < 0) return kCallFailed;
  // call_once closes `s` afterwards, so it must not be closed here as well.
  return call_once(s, kPortmapperProgram, kPortmapperVersion, procedure, &xdr_mapping, mapping,
                   &xdr_word, answer, deadline);
}

bool portmapper_call(const net::Address& portmapper, uint32_t procedure, Mapping* mapping,
                     uint32_t* answer, int64_t deadline) {
  return portmapper_status(portmapper, procedure, mapping, answer, deadline) == kCallSuccess;
}

// Writes `port` only for kFound; the other outcomes leave the caller's value alone.
PortLookUp look_up_at(const net::Address& portmapper, uint32_t program, uint32_t version,
                      int64_t deadline, uint16_t* port) {
  Mapping mapping{program, version, kIpProtoTcp, 0};
  uint32_t answer = 0;
  CallStatus status = portmapper_status(portmapper, kPmapProcGetPort, &mapping, &answer, deadline);
  // Silence is kept apart from failure because pmap_look_up_at ranks the two. It takes a
  // connection that was made: a failed connect arrives as kCallFailed and ends in kFailed.
  if (status == kCallTimedOut) return PortLookUp::kNoAnswer;
  // The answer is a 32-bit word, so larger values must be turned away before the cast, which would
  // make port 80 out of 65616.
  if (status != kCallSuccess || answer > 0xFFFFu) return PortLookUp::kFailed;
  // Zero is how the protocol says that nothing is registered.
  if (answer == 0) return PortLookUp::kNotRegistered;
  *port = static_cast<uint16_t>(answer);
  return PortLookUp::kFound;
}

// The portmapper on 127.0.0.1.
bool local_call(uint32_t procedure, Mapping* mapping) {
  net::AddressList list;
  if (!list.resolve(kLoopback, true)) return false;
  net::Address portmapper;
  if (!net::make_address(list.first(), pmap_port(), &portmapper)) return false;
  uint32_t agreed = 0;
  // True takes both a call that went through and a non-zero answer; a portmapper that refuses
  // completes the call with 0.
  return portmapper_call(portmapper, procedure, mapping, &agreed,
                         deadline_after(create_timeout_ms())) &&
         agreed != 0;
}

}  // namespace

PortLookUp look_up_port_at(const net::Address& portmapper, uint32_t program, uint32_t version,
                           int64_t deadline, uint16_t* port) {
  return look_up_at(portmapper, program, version, deadline, port);
}

// Every address of the host in turn; the first found wins, else what the
// look-ups said, a portmapper's answer before its silence before a failure.
PortLookUp pmap_look_up(const char* host, uint32_t program, uint32_t version, int timeoutMs,
                        uint16_t* port) {
  return pmap_look_up_at(host, 0, program, version, deadline_after(timeoutMs), port);
}

PortLookUp pmap_look_up_at(const char* host, uint16_t portmapperPort, uint32_t program,
                           uint32_t version, int64_t deadline, uint16_t* port) {
  net::AddressList list;
  if (host == nullptr || !list.resolve(host, false, deadline)) return PortLookUp::kFailed;
  if (portmapperPort == 0) portmapperPort = pmap_port();
  PortLookUp outcome = PortLookUp::kFailed;
  for (const addrinfo* ai = list.first(); ai != nullptr; ai = ai->ai_next) {
    net::Address portmapper;
    if (!net::make_address(ai, portmapperPort, &portmapper)) continue;
    PortLookUp got = look_up_at(portmapper, program, version, deadline, port);
    if (got == PortLookUp::kFound) return got;
    // For example, silence, then not registered, then a failure gives kNotRegistered: the failure
    // replaces nothing.
    if (got == PortLookUp::kNotRegistered ||
        (got == PortLookUp::kNoAnswer && outcome == PortLookUp::kFailed))
      outcome = got;
    // The addresses share one deadline, so the rest are not tried once it has passed. With
    // kNoDeadline wait_ms gives -1 and the loop goes on.
    if (net::wait_ms(deadline) == 0) break;
  }
  return outcome;
}

uint16_t pmap_getport(const char* host, uint32_t program, uint32_t version, int timeoutMs) {
  uint16_t port = 0;
  // 0 can stand for every other outcome because look_up_at never reports it as a found port.
  return pmap_look_up(host, program, version, timeoutMs, &port) == PortLookUp::kFound ? port : 0;
}

bool pmap_register(uint32_t program, uint32_t version, uint16_t port) {
  Mapping mapping{program, version, kIpProtoTcp, port};
  return local_call(kPmapProcSet, &mapping);
}

bool pmap_unregister(uint32_t program, uint32_t version) {
  // Protocol and port stay 0 because PMAPPROC_UNSET ignores them.
  Mapping mapping{program, version, 0, 0};
  return local_call(kPmapProcUnset, &mapping);
}

uint16_t pmap_port() {
  const char* text = std::getenv("ONCRPC_PMAP_PORT");
  if (text != nullptr && *text != '\0') {
    char* stop = nullptr;
    long value = std::strtol(text, &stop, 10);
    // The whole text must be a number from 1 to 65535: "1111" is taken, while "111x", "0" and
    // "70000" fall through to kPortmapperPort.
    if (*stop == '\0' && value > 0 && value <= 0xFFFF) return static_cast<uint16_t>(value);
  }
  return kPortmapperPort;
}

}  // namespace oncrpc
