// Platform socket headers and the address-level helpers that only the
// runtime itself uses.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>
#endif

namespace oncrpc {
namespace net {

#ifdef _WIN32
using NativeSocket = SOCKET;
using AddrLen = int;
#else
using NativeSocket = int;
using AddrLen = socklen_t;
#endif

inline NativeSocket native(intptr_t s) { return static_cast<NativeSocket>(s); }

// One resolved address, with a port of our choosing.
struct Address {
  sockaddr_storage storage;
  AddrLen length;
};

// What resolves a name with a deadline: getaddrinfo, unless a test put a
// resolver of its own in its place (null: getaddrinfo again).
using Resolver = int (*)(const char* host, const addrinfo* hints, addrinfo** found);
void set_resolver(Resolver resolver);

// getaddrinfo results for TCP; owns the list.
class AddressList {
 public:
  AddressList() = default;
  ~AddressList();
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;

  // `numericPassive`: the host is a numeric address to bind to. With a
  // deadline (absolute, on clock_ms()) a name is resolved on a thread of
  // its own and abandoned to it at the deadline, which fails the resolve.
  bool resolve(const char* host, bool numericPassive, int64_t deadline = INT64_MAX);
  const addrinfo* first() const { return head_; }

 private:
  void clear();
  bool parse_literal(const char* host);

  addrinfo* head_ = nullptr;
  addrinfo literal_;  // the one entry of a host written as an address
  sockaddr_storage literalAddress_;
};

// `info`'s address with `port` put in. False for a family other than
// IPv4/IPv6.
bool make_address(const addrinfo* info, uint16_t port, Address* out);

// Non-blocking connect to `address`, waiting until the deadline.
// Returns a prepared socket (see socket_prepare) or -1. `noDelay` false
// leaves Nagle's algorithm on: for a connection that carries one small
// request and then only reads (the portmapper's), where it never delays
// anything and setting the option would only cost a system call.
intptr_t connect_address(const Address& address, int64_t deadline, bool noDelay = true);

// Bytes to send from where they lie.
struct Segment {
  const void* bytes;
  size_t size;
};
constexpr size_t kMaxSegments = 32;  // per write; more take further writes

// Sends the segments in order in as few writes as the socket takes (one
// gather write when it takes all): 1, kIoTimedOut or kIoError. The
// segments are consumed (advanced past what was sent).
int send_segments(intptr_t s, Segment* segments, size_t count, int64_t deadline);

// Milliseconds left before the deadline, clamped to [0, INT32_MAX];
// -1 for kNoDeadline.
int wait_ms(int64_t deadline);

// The last socket error is a "try again later" one.
bool would_block();

}  // namespace net
}  // namespace oncrpc
