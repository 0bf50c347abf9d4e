// Portable TCP socket helpers over BSD sockets and Winsock, used by the
// runtime and by in-process test peers. Sockets travel as intptr_t (-1 is
// none). Every wait is bounded by an absolute deadline on clock_ms().
#pragma once

#include <cstddef>
#include <cstdint>

namespace oncrpc {

constexpr int64_t kNoDeadline = INT64_MAX;

// Milliseconds on a monotonic clock.
int64_t clock_ms();
// clock_ms() + timeoutMs, or kNoDeadline for a negative timeout.
int64_t deadline_after(int64_t timeoutMs);

// A flag that ends every wait of the calling thread while it is set, as if
// its deadline had passed (null: none). While one is given, waits run in
// slices short enough to notice it within kCancelSliceMs.
constexpr int kCancelSliceMs = 20;
void set_thread_cancel(const volatile bool* flag);

// Outcomes of the waiting helpers besides a byte count.
enum IoResult : int {
  kIoClosed = 0,     // orderly close by the peer
  kIoError = -1,     // reset, refused or any other socket error
  kIoTimedOut = -2,  // the deadline passed
};

// Whether `host` resolves to an address, asked by the deadline (the
// resolver is left to finish alone past it).
enum class Resolution { kResolves, kUnresolved, kTimedOut };
Resolution name_resolves(const char* host, int64_t deadline);

// Connect to `host` (numeric or a name, every address getaddrinfo gives is
// tried in turn) on `port`. The socket comes back non-blocking, with
// TCP_NODELAY on. Returns -1 on failure or at the deadline, which bounds
// the name's resolution too.
intptr_t socket_connect(const char* host, uint16_t port, int64_t deadline);

// Wait until `s` is readable (or writable) or the deadline passes:
// 1, kIoTimedOut or kIoError.
int socket_wait(intptr_t s, bool forWrite, int64_t deadline);

// Read what is there, at most n bytes, waiting for at least one:
// a byte count > 0, or an IoResult.
ptrdiff_t socket_recv(intptr_t s, void* buf, size_t n, int64_t deadline);

// Send all n bytes: 1, kIoTimedOut or kIoError. Never raises SIGPIPE.
int socket_send_all(intptr_t s, const void* data, size_t n, int64_t deadline);

// Non-blocking, TCP_NODELAY, no SIGPIPE. Returns false on failure.
bool socket_prepare(intptr_t s);

void socket_close(intptr_t s);
// Make the eventual close of `s` reset the connection (linger 0).
bool socket_set_reset_on_close(intptr_t s);
// Close so that the peer sees a reset rather than an orderly close.
void socket_reset(intptr_t s);
// Stop sending (the peer reads end of data); reading goes on.
bool socket_shutdown_send(intptr_t s);

}  // namespace oncrpc
