// Ports that portmapper look-ups found, kept for a while for later creates
// that ask the same portmapper (address and port) for the same program and
// version. One memory a process, shared by its threads.
#pragma once

#include <array>
#include <cstdint>

#include "net.h"

namespace oncrpc {

// Filled in whole by port_key (a client holds one unset until it keeps
// its port).
struct PortKey {
  std::array<uint8_t, 27> bytes;  // family, address, portmapper port, program, version
};
PortKey port_key(const net::Address& portmapper, uint32_t program, uint32_t version);

// The port kept for `key` while it has not expired.
bool recall_port(const PortKey& key, uint16_t* port);
// Keeps `port` for `keepMs` milliseconds from now.
void remember_port(const PortKey& key, uint16_t port, int32_t keepMs);
void forget_port(const PortKey& key);

}  // namespace oncrpc
