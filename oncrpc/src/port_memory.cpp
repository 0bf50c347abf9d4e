/*
 * Keeps found ports in one process-wide hash table, with a mutex held around each access. port_key
 * packs what a look-up depends on into a fixed byte array, and the recall, remember and forget
 * functions work on that key. Entries carry an expiry time; they leave when a recall finds them
 * stale, when a full table is purged or when they are forgotten.
 */
#include "port_memory.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "oncrpc/big_endian.h"
#include "oncrpc/socket.h"

namespace oncrpc {
namespace {

// Enough for the portmappers of a large fleet; past it the expired
// entries go, and when none has expired, all of them.
constexpr size_t kCapacity = 65536;

struct Entry {
  uint16_t port;
  int64_t expires;  // on clock_ms()
};

struct KeyHash {
  size_t operator()(const PortKey& key) const {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (uint8_t b : key.bytes) h = (h ^ b) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
struct KeyEqual {
  bool operator()(const PortKey& a, const PortKey& b) const { return a.bytes == b.bytes; }
};

struct Memory {
  std::mutex lock;
  std::unordered_map<PortKey, Entry, KeyHash, KeyEqual> ports;
};

// Never destroyed: a thread may still create a client while the process
// exits.
Memory& memory() {
  static Memory* shared = new Memory;
  return *shared;
}

}  // namespace

PortKey port_key(const net::Address& portmapper, uint32_t program, uint32_t version) {
  PortKey key;
  // Hashing and equality cover all 27 bytes, and an IPv4 address fills just 4 of the 16 address
  // bytes, so the rest must be zero for the same portmapper to give the same key.
  key.bytes.fill(0);
  uint8_t* out = key.bytes.data();
  const sockaddr* any = reinterpret_cast<const sockaddr*>(&portmapper.storage);
  uint16_t port = 0;
  out[0] = static_cast<uint8_t>(any->sa_family);
  if (any->sa_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, &portmapper.storage, sizeof v4);
    std::memcpy(out + 1, &v4.sin_addr, 4);
    port = v4.sin_port;
  } else if (any->sa_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, &portmapper.storage, sizeof v6);
    std::memcpy(out + 1, &v6.sin6_addr, 16);
    port = v6.sin6_port;
  }
  // The port stays in network byte order, which is enough because keys are only hashed and
  // compared.
  std::memcpy(out + 17, &port, 2);
  store_be32(out + 19, program);
  store_be32(out + 23, version);
  return key;
}

bool recall_port(const PortKey& key, uint16_t* port) {
  Memory& m = memory();
  std::lock_guard<std::mutex> hold(m.lock);
  auto found = m.ports.find(key);
  if (found == m.ports.end()) return false;
  // The expiry moment itself counts as expired: an entry stored at 1000 for 500 ms is gone at
  // 1500.
  if (found->second.expires <= clock_ms()) {
    m.ports.erase(found);
    return false;
  }
  *port = found->second.port;
  return true;
}

void remember_port(const PortKey& key, uint16_t port, int32_t keepMs) {
  // A keep time of zero or less stores nothing and leaves an older entry for the key in place.
  if (keepMs <= 0) return;
  const int64_t now = clock_ms();
  Memory& m = memory();
  std::lock_guard<std::mutex> hold(m.lock);
  // Overwriting a key that is already present does not grow the table, so it skips the purge.
  if (m.ports.size() >= kCapacity && m.ports.find(key) == m.ports.end()) {
    for (auto i = m.ports.begin(); i != m.ports.end();)
      i = i->second.expires <= now ? m.ports.erase(i) : std::next(i);
    if (m.ports.size() >= kCapacity) m.ports.clear();
  }
  try {
    m.ports[key] = Entry{port, now + keepMs};
  } catch (...) {
    // No memory: the next create asks the portmapper again.
  }
}

void forget_port(const PortKey& key) {
  Memory& m = memory();
  std::lock_guard<std::mutex> hold(m.lock);
  m.ports.erase(key);
}

}  // namespace oncrpc
