// Sockets over BSD sockets or Winsock, the layer start-up, and the
// deadline clock.
#include "oncrpc/socket.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net.h"
#include "oncrpc/client.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace oncrpc {

namespace {

#if defined(MSG_NOSIGNAL)
// Makes a write to a connection the peer has closed fail with an error instead of raising SIGPIPE.
// Where the flag is missing, socket_prepare() sets SO_NOSIGPIPE if the platform has it.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// The resolver (a test seam may put a slow one in its place).
int system_resolver(const char* host, const addrinfo* hints, addrinfo** found) {
  return getaddrinfo(host, nullptr, hints, found);
}
std::atomic<net::Resolver> resolver{system_resolver};

// The calling thread's cancel flag (set_thread_cancel), read by every
// wait: initial-exec where the platform has it.
#if defined(__ELF__)
thread_local const volatile bool* thread_cancel __attribute__((tls_model("initial-exec"))) =
    nullptr;
#else
thread_local const volatile bool* thread_cancel = nullptr;
#endif

// A name being resolved for a caller with a deadline. The resolving thread
// and the caller share it; whichever lets go last frees it, so a caller
// that gave up at its deadline leaves nothing behind once the resolver
// returns.
struct PendingResolve {
  std::mutex lock;
  std::condition_variable done;
  std::string host;
  addrinfo hints{};
  addrinfo* found = nullptr;
  int status = EAI_FAIL;
  bool finished = false;
  bool abandoned = false;
};

// Reads the thread's last error, so it must run before any other call that could overwrite it. The
// same holds for would_block().
bool interrupted() {
#ifdef _WIN32
  return WSAGetLastError() == WSAEINTR;
#else
  return errno == EINTR;
#endif
}

}  // namespace

namespace net {

AddressList::~AddressList() { clear(); }

void AddressList::clear() {
  // head_ may point at the literal_ member, which getaddrinfo did not allocate and freeaddrinfo
  // must not see.
  if (head_ != nullptr && head_ != &literal_) freeaddrinfo(head_);
  head_ = nullptr;
}

// An address written as digits needs no resolver: the one entry
// getaddrinfo would give, without its allocation.
bool AddressList::parse_literal(const char* host) {
  // Zeroing also leaves ai_next null, which makes the literal a list of one entry.
  std::memset(&literal_, 0, sizeof literal_);
  std::memset(&literalAddress_, 0, sizeof literalAddress_);
  sockaddr_in v4;
  sockaddr_in6 v6;
  std::memset(&v4, 0, sizeof v4);
  std::memset(&v6, 0, sizeof v6);
  if (inet_pton(AF_INET, host, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    std::memcpy(&literalAddress_, &v4, sizeof v4);
    literal_.ai_family = AF_INET;
    literal_.ai_addrlen = static_cast<AddrLen>(sizeof v4);
  } else if (inet_pton(AF_INET6, host, &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    std::memcpy(&literalAddress_, &v6, sizeof v6);
    literal_.ai_family = AF_INET6;
    literal_.ai_addrlen = static_cast<AddrLen>(sizeof v6);
  } else {
    return false;
  }
  literal_.ai_socktype = SOCK_STREAM;
  literal_.ai_protocol = IPPROTO_TCP;
  literal_.ai_addr = reinterpret_cast<sockaddr*>(&literalAddress_);
  head_ = &literal_;
  return true;
}

void set_resolver(Resolver r) { resolver = r != nullptr ? r : system_resolver; }

bool AddressList::resolve(const char* host, bool numericPassive, int64_t deadline) {
  clear();
  if (host != nullptr && parse_literal(host)) return true;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  if (numericPassive) hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  if (deadline == kNoDeadline || numericPassive || host == nullptr)
    return getaddrinfo(host, nullptr, &hints, &head_) == 0 && head_ != nullptr;

  std::shared_ptr<PendingResolve> pending;
  try {
    pending = std::make_shared<PendingResolve>();
    pending->host = host;
    pending->hints = hints;
    std::thread([pending] {
      addrinfo* found = nullptr;
      int status = resolver.load()(pending->host.c_str(), &pending->hints, &found);
      std::lock_guard<std::mutex> hold(pending->lock);
      if (pending->abandoned) {
        if (status == 0 && found != nullptr) freeaddrinfo(found);
        return;
      }
      pending->found = found;
      pending->status = status;
      pending->finished = true;
      pending->done.notify_all();
    }).detach();
  } catch (...) {
    return false;  // no memory or no thread: nothing was asked
  }
  std::unique_lock<std::mutex> hold(pending->lock);
  while (!pending->finished) {
    int ms = wait_ms(deadline);
    if (ms == 0) {
      pending->abandoned = true;
      return false;
    }
    pending->done.wait_for(hold, std::chrono::milliseconds(ms));
  }
  head_ = pending->found;
  return pending->status == 0 && head_ != nullptr;
}

// Builds an address with the port filled in, leaving the list entry unchanged. False for a family
// other than IPv4 or IPv6 or for an entry that is too short; socket_connect() then moves on to the
// next entry.
bool make_address(const addrinfo* info, uint16_t port, Address* out) {
  std::memset(out, 0, sizeof *out);
  if (info->ai_family == AF_INET && info->ai_addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in v4;
    std::memcpy(&v4, info->ai_addr, sizeof v4);
    v4.sin_port = htons(port);
    std::memcpy(&out->storage, &v4, sizeof v4);
    out->length = static_cast<AddrLen>(sizeof v4);
    return true;
  }
  if (info->ai_family == AF_INET6 && info->ai_addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 v6;
    std::memcpy(&v6, info->ai_addr, sizeof v6);
    v6.sin6_port = htons(port);
    std::memcpy(&out->storage, &v6, sizeof v6);
    out->length = static_cast<AddrLen>(sizeof v6);
    return true;
  }
  return false;
}

int wait_ms(int64_t deadline) {
  if (thread_cancel != nullptr) {
    if (__atomic_load_n(thread_cancel, __ATOMIC_ACQUIRE)) return 0;
    int64_t left = deadline == kNoDeadline ? kCancelSliceMs : deadline - clock_ms();
    if (left <= 0) return 0;
    return left > kCancelSliceMs ? kCancelSliceMs : static_cast<int>(left);
  }
  if (deadline == kNoDeadline) return -1;
  int64_t left = deadline - clock_ms();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

bool would_block() {
#ifdef _WIN32
  int e = WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS;
#else
  // EINPROGRESS is what a non-blocking connect reports while it is still under way.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
#endif
}

namespace {

// A socket for a client connection: non-blocking, close-on-exec and,
// when asked, no delay. Linux takes the first two with the socket call
// itself.
intptr_t client_socket(int family, bool noDelay) {
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
  NativeSocket fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  if (noDelay) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return static_cast<intptr_t>(fd);
#else
  (void)noDelay;  // socket_prepare sets it on every socket here
  NativeSocket fd = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
#ifdef _WIN32
  if (fd == INVALID_SOCKET) return -1;
#else
  if (fd < 0) return -1;
#endif
  intptr_t s = static_cast<intptr_t>(fd);
  // Without the combined flags the socket starts out blocking, and a connect on it would ignore
  // the deadline.
  if (!socket_prepare(s)) {
    socket_close(s);
    return -1;
  }
  return s;
#endif
}

// Waits for a non-blocking connect to finish: true when it succeeded.
bool connect_finished(intptr_t s, int64_t deadline) {
#ifndef _WIN32
  // poll tells success (writable alone) from failure (error or hang-up)
  // without asking for the socket's error.
  for (;;) {
    pollfd p;
    p.fd = native(s);
    p.events = POLLOUT;
    p.revents = 0;
    int ms = wait_ms(deadline);
    int r = poll(&p, 1, ms);
    if (r > 0)
      return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 && (p.revents & POLLOUT) != 0;
    if (r == 0) {
      // A zero from poll counts as a time-out only once the deadline has really passed; after a
      // shortened wait the loop polls again.
      if (ms >= 0 && wait_ms(deadline) == 0) return false;
      continue;
    }
    if (!interrupted()) return false;
  }
#else
  // On Winsock a writable socket is not taken as proof of success, so the pending error is fetched
  // as well.
  if (socket_wait(s, true, deadline) != 1) return false;
  int error = 0;
  AddrLen len = static_cast<AddrLen>(sizeof error);
  return getsockopt(native(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) == 0 &&
         error == 0;
#endif
}

}  // namespace

intptr_t connect_address(const Address& address, int64_t deadline, bool noDelay) {
  intptr_t s = client_socket(address.storage.ss_family, noDelay);
  if (s < 0) return -1;
  if (::connect(native(s), reinterpret_cast<const sockaddr*>(&address.storage), address.length) !=
      0) {
    // An interrupted connect carries on in the background, so it is waited for like one in
    // progress. Calling connect again would report an error instead of restarting it.
    if ((!would_block() && !interrupted()) || !connect_finished(s, deadline)) {
      socket_close(s);
      return -1;
    }
  }
  return s;
}

// Returns 1 when everything is sent, otherwise a kIo code. The caller's array is changed as bytes
// go out, so it cannot be used again to resend the data. On failure an unknown part may already
// have been sent.
int send_segments(intptr_t s, Segment* segments, size_t count, int64_t deadline) {
  NativeSocket fd = native(s);
  // Empty segments first and after each partial write are stepped over.
  while (count > 0 && segments->size == 0) {
    ++segments;
    --count;
  }
  while (count > 0) {
    // The system call takes at most kMaxSegments buffers here; later segments go in the next
    // rounds.
    size_t batch = count > kMaxSegments ? kMaxSegments : count;
#ifdef _WIN32
    WSABUF buffers[kMaxSegments];
    for (size_t i = 0; i < batch; ++i) {
      buffers[i].buf = static_cast<char*>(const_cast<void*>(segments[i].bytes));
      buffers[i].len =
          segments[i].size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<ULONG>(segments[i].size);
    }
    DWORD sent = 0;
    bool ok = WSASend(fd, buffers, static_cast<DWORD>(batch), &sent, 0, nullptr, nullptr) == 0;
    size_t done = sent;
#else
    iovec buffers[kMaxSegments];
    for (size_t i = 0; i < batch; ++i) {
      buffers[i].iov_base = const_cast<void*>(segments[i].bytes);
      buffers[i].iov_len = segments[i].size;
    }
    msghdr message{};
    message.msg_iov = buffers;
    message.msg_iovlen = batch;
    ssize_t sent = ::sendmsg(fd, &message, kSendFlags);
    bool ok = sent >= 0;
    size_t done = ok ? static_cast<size_t>(sent) : 0;
#endif
    if (!ok) {
      if (interrupted()) continue;
      if (!would_block()) return kIoError;
      int w = socket_wait(s, true, deadline);
      if (w != 1) return w;
      continue;
    }
    // Steps past whole segments, then trims the one cut short. With sizes 10, 0 and 20 and 15
    // bytes sent, `done` falls to 5, the empty segment is passed, and the third moves on by 5 with
    // 15 left. Using >= also drops empty segments, so a send never starts with one.
    while (count > 0 && done >= segments->size) {
      done -= segments->size;
      ++segments;
      --count;
    }
    if (count > 0) {
      segments->bytes = static_cast<const uint8_t*>(segments->bytes) + done;
      segments->size -= done;
    }
  }
  return 1;
}

}  // namespace net

void set_thread_cancel(const volatile bool* flag) { thread_cancel = flag; }

// A steady clock, so changes to the system time neither shorten nor stretch a deadline. The values
// mean something only when compared with each other.
int64_t clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A timeout of 0 gives a deadline that has already come: socket_wait() then polls once without
// blocking.
int64_t deadline_after(int64_t timeoutMs) {
  if (timeoutMs < 0) return kNoDeadline;
  return clock_ms() + timeoutMs;
}

// Makes a socket fit for the deadline loops here, which rely on calls failing with would_block()
// and not blocking. Only a failure to set non-blocking mode is reported; the other options are
// best effort.
bool socket_prepare(intptr_t s) {
  net::NativeSocket fd = net::native(s);
#ifdef _WIN32
  u_long on = 1;
  if (ioctlsocket(fd, FIONBIO, &on) != 0) return false;
#else
  // The existing flags are read first so that adding O_NONBLOCK does not clear them.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
#if defined(SO_NOSIGPIPE)
  int noSigpipe = 1;
  setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &noSigpipe, sizeof noSigpipe);
#endif
#endif
  int noDelay = 1;
  // Fails harmlessly on a listening socket of some stacks.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
             static_cast<net::AddrLen>(sizeof noDelay));
  return true;
}

// Returns 1 when the socket is ready, kIoTimedOut at the deadline or kIoError. The remaining time
// is worked out anew each round, so interruptions and early wake-ups do not prolong the total
// wait.
int socket_wait(intptr_t s, bool forWrite, int64_t deadline) {
  net::NativeSocket fd = net::native(s);
  for (;;) {
    int ms = net::wait_ms(deadline);
#ifdef _WIN32
    fd_set ready;
    // select reports a failed connect on Winsock through this set and not through the writable
    // one.
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(fd, &ready);
    FD_SET(fd, &failed);
    timeval tv;
    timeval* ptv = nullptr;
    if (ms >= 0) {
      // For example, 2500 ms becomes 2 seconds and 500000 microseconds.
      tv.tv_sec = ms / 1000;
      tv.tv_usec = (ms % 1000) * 1000;
      ptv = &tv;
    }
    int r = forWrite ? select(0, nullptr, &ready, &failed, ptv)
                     : select(0, &ready, nullptr, &failed, ptv);
    if (r > 0) return FD_ISSET(fd, &failed) && !FD_ISSET(fd, &ready) ? kIoError : 1;
#else
    pollfd p;
    p.fd = fd;
    p.events = static_cast<short>(forWrite ? POLLOUT : POLLIN);
    p.revents = 0;
    int r = poll(&p, 1, ms);
    // Errors and hang-ups count as ready: the next call on the socket
    // tells which.
    if (r > 0) return p.revents & POLLNVAL ? kIoError : 1;
#endif
    if (r == 0) {
      if (ms < 0) continue;
      if (net::wait_ms(deadline) == 0) return kIoTimedOut;
      continue;  // woke early: wait for the rest
    }
    if (!interrupted()) return kIoError;
  }
}

// Tries to read before it waits, so data that has already arrived is returned even when the
// deadline has passed. Callers must ask for at least one byte, because a result of 0 is taken as
// the peer's close.
ptrdiff_t socket_recv(intptr_t s, void* buf, size_t n, int64_t deadline) {
  net::NativeSocket fd = net::native(s);
  if (n > INT_MAX) n = INT_MAX;
  for (;;) {
#ifdef _WIN32
    int r = ::recv(fd, static_cast<char*>(buf), static_cast<int>(n), 0);
#else
    ssize_t r = ::recv(fd, buf, n, 0);
#endif
    if (r > 0) return static_cast<ptrdiff_t>(r);
    if (r == 0) return kIoClosed;
    if (interrupted()) continue;
    if (!net::would_block()) return kIoError;
    int w = socket_wait(s, false, deadline);
    if (w != 1) return w;
  }
}

// Returns 1 once all n bytes are handed to the system, and at once for n of 0. On a time-out or
// error the caller is not told how many bytes went out, so the stream cannot be resumed.
int socket_send_all(intptr_t s, const void* data, size_t n, int64_t deadline) {
  net::NativeSocket fd = net::native(s);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    size_t chunk = n > INT_MAX ? INT_MAX : n;
#ifdef _WIN32
    int r = ::send(fd, p, static_cast<int>(chunk), kSendFlags);
#else
    ssize_t r = ::send(fd, p, chunk, kSendFlags);
#endif
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && interrupted()) continue;
    if (r < 0 && !net::would_block()) return kIoError;
    // Reached when the send buffer is full. The deadline is looked at only here, so a peer that
    // keeps taking data is not cut off midway.
    int w = socket_wait(s, true, deadline);
    if (w != 1) return w;
  }
  return 1;
}

void socket_close(intptr_t s) {
  if (s < 0) return;
#ifdef _WIN32
  closesocket(net::native(s));
#else
  ::close(net::native(s));
#endif
}

// Lingering for zero seconds makes close drop unsent data and send a reset instead of the normal
// shutdown.
bool socket_set_reset_on_close(intptr_t s) {
  linger l;
  l.l_onoff = 1;
  l.l_linger = 0;
  return setsockopt(net::native(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
                    static_cast<net::AddrLen>(sizeof l)) == 0;
}

void socket_reset(intptr_t s) {
  if (s < 0) return;
  socket_set_reset_on_close(s);
  socket_close(s);
}

// Ends only the sending side: the peer sees the end of the stream, while its remaining data can
// still be received.
bool socket_shutdown_send(intptr_t s) {
#ifdef _WIN32
  return shutdown(net::native(s), SD_SEND) == 0;
#else
  return shutdown(net::native(s), SHUT_WR) == 0;
#endif
}

Resolution name_resolves(const char* host, int64_t deadline) {
  net::AddressList list;
  if (host != nullptr && list.resolve(host, false, deadline)) return Resolution::kResolves;
  return net::wait_ms(deadline) == 0 ? Resolution::kTimedOut : Resolution::kUnresolved;
}

intptr_t socket_connect(const char* host, uint16_t port, int64_t deadline) {
  net::AddressList list;
  if (host == nullptr || !list.resolve(host, false, deadline)) return -1;
  for (const addrinfo* ai = list.first(); ai != nullptr; ai = ai->ai_next) {
    net::Address address;
    if (!net::make_address(ai, port, &address)) continue;
    intptr_t s = net::connect_address(address, deadline);
    if (s >= 0) return s;
    if (net::wait_ms(deadline) == 0) break;
  }
  return -1;
}

namespace {
std::mutex g_layerMutex;
int g_layerUsers = 0;
}  // namespace

int layer_init(int /*flags*/) {
  std::lock_guard<std::mutex> lock(g_layerMutex);
#ifdef _WIN32
  // Only the first user starts Winsock. If that fails the count stays 0, so a later call tries
  // again.
  if (g_layerUsers == 0) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  }
#endif
  ++g_layerUsers;
  return 1;
}

void layer_exit() {
  std::lock_guard<std::mutex> lock(g_layerMutex);
  // A surplus call is ignored, which keeps the count from going negative and Winsock from being
  // closed twice.
  if (g_layerUsers == 0) return;
  --g_layerUsers;
#ifdef _WIN32
  if (g_layerUsers == 0) WSACleanup();
#endif
}

}  // namespace oncrpc
