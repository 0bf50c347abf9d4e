// Portmapper version 2 (RFC 1833) over TCP: the look-up every client
// create makes, and registration for servers.
#pragma once

#include <cstdint>

namespace oncrpc {

// Portmapper requests (RFC 1833 PMAPPROC_SET / UNSET) to the portmapper
// on 127.0.0.1 (port 111, or ONCRPC_PMAP_PORT). Return true when it agreed.
bool pmap_register(uint32_t program, uint32_t version, uint16_t port);
bool pmap_unregister(uint32_t program, uint32_t version);
// PMAPPROC_GETPORT over TCP to `host`'s portmapper; 0 when not registered
// or unreachable.
uint16_t pmap_getport(const char* host, uint32_t program, uint32_t version, int timeoutMs);

// The same look-up, saying what came of it.
enum class PortLookUp {
  kFound,          // *port holds the registered port
  kNotRegistered,  // the portmapper answered 0
  kNoAnswer,       // the portmapper took the connection but did not answer in time
  kFailed,         // no connection, or no usable answer
};
PortLookUp pmap_look_up(const char* host, uint32_t program, uint32_t version, int timeoutMs,
                        uint16_t* port);
// The same at `portmapperPort` (0: pmap_port()), every wait, the name's
// resolution included, bounded by the absolute `deadline`.
PortLookUp pmap_look_up_at(const char* host, uint16_t portmapperPort, uint32_t program,
                           uint32_t version, int64_t deadline, uint16_t* port);

constexpr uint16_t kPortmapperPort = 111;
constexpr uint32_t kPortmapperProgram = 100000;
constexpr uint32_t kPortmapperVersion = 2;
constexpr uint32_t kPmapProcNull = 0;
constexpr uint32_t kPmapProcSet = 1;
constexpr uint32_t kPmapProcUnset = 2;
constexpr uint32_t kPmapProcGetPort = 3;
constexpr uint32_t kIpProtoTcp = 6;

// The portmapper port to ask: 111, or the value of ONCRPC_PMAP_PORT.
uint16_t pmap_port();

}  // namespace oncrpc
