// The server half: a listener and one connection's call records and
// replies.
#include "oncrpc/server.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "net.h"
#include "oncrpc/socket.h"
#include "rpc_msg.h"
#include "server_internal.h"

namespace oncrpc {

namespace {

// A peer that stops reading cannot hold a reply forever.
constexpr int64_t kSendTimeoutMs = 30000;
constexpr uint32_t kMismatchLow = 1;
constexpr uint32_t kMismatchHigh = 1;

}  // namespace

Listener::~Listener() { close(); }

// Accepts only a numeric address, since resolve() is asked for no name lookup. Any earlier socket
// is closed first, so a Listener can be opened again, and every failure after that leaves it
// closed with port_ at 0.
bool Listener::open(const char* address, uint16_t port, int backlog) {
  close();
  net::AddressList list;
  if (address == nullptr || !list.resolve(address, true)) return false;
  net::Address local;
  if (!net::make_address(list.first(), port, &local)) return false;
  net::NativeSocket fd = ::socket(local.storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
#ifdef _WIN32
  if (fd == INVALID_SOCKET) return false;
#else
  if (fd < 0) return false;
  // Lets a restarted server bind while old connections on the port sit in TIME_WAIT. Winsock gives
  // this option a looser meaning, so it is set only here.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
  // Stored before the remaining steps so that close() can release the socket when one of them
  // fails.
  fd_ = static_cast<intptr_t>(fd);
  if (!socket_prepare(fd_) ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local.storage), local.length) != 0 ||
      ::listen(fd, backlog) != 0) {
    close();
    return false;
  }
  // With port 0 the system picks a free port, so the number is read back from the bound socket
  // instead of being copied from the argument.
  sockaddr_storage bound;
  net::AddrLen length = static_cast<net::AddrLen>(sizeof bound);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    close();
    return false;
  }
  if (bound.ss_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, &bound, sizeof v6);
    port_ = ntohs(v6.sin6_port);
  } else {
    sockaddr_in v4;
    std::memcpy(&v4, &bound, sizeof v4);
    port_ = ntohs(v4.sin_port);
  }
  return true;
}

// Returns a prepared non-blocking socket that the caller must close, or -1 on time-out, error or a
// closed listener alike. A negative timeout waits without limit. One deadline covers all rounds of
// the loop, so repeated false wake-ups do not extend the wait.
intptr_t Listener::accept_one(int timeoutMs) {
  if (fd_ < 0) return -1;
  int64_t deadline = deadline_after(timeoutMs);
  for (;;) {
    if (socket_wait(fd_, false, deadline) != 1) return -1;
    net::NativeSocket s = ::accept(net::native(fd_), nullptr, nullptr);
#ifdef _WIN32
    bool accepted = s != INVALID_SOCKET;
#else
    bool accepted = s >= 0;
#endif
    if (accepted) {
      intptr_t connection = static_cast<intptr_t>(s);
      if (socket_prepare(connection)) return connection;
      socket_close(connection);
      return -1;
    }
    // The peer may have gone between the wake-up and the accept.
    if (!net::would_block()) return -1;
  }
}

void Listener::close() {
  if (fd_ >= 0) socket_close(fd_);
  fd_ = -1;
  port_ = 0;
}

struct ServerConnection::Impl {
  // The encode buffer keeps four bytes free at its front; mark_record() writes the record mark
  // there once the body length is known.
  explicit Impl(intptr_t socket) : source(socket), out(rpc::kMarkSize) {}
  SocketSource source;
  RecordReader in;
  XdrEncodeBuffer out;
  bool encoded = false;        // out holds a whole reply not yet sent
  std::vector<uint8_t> taken;  // the call's arguments, after take_args
  XdrStream takenStream{};     // decodes them
  // Selects which stream args() hands out: false for the live record, true for the copy in
  // `taken`. next_call() puts it back to false.
  bool fromTaken = false;
};

// Takes over the socket even when set-up fails: impl_ is then null, the call and encode methods
// return false, and the destructor still closes fd_. Allocating with malloc and building in place
// turns a shortage of memory for the block into that state instead of an exception.
ServerConnection::ServerConnection(intptr_t socket) : impl_(nullptr), fd_(socket) {
  void* block = std::malloc(sizeof(Impl));
  if (block == nullptr) return;
  impl_ = new (block) Impl(socket);
  if (!impl_->in.open(&impl_->source) || impl_->out.failed()) {
    impl_->~Impl();
    std::free(impl_);
    impl_ = nullptr;
  }
}

ServerConnection::~ServerConnection() {
  if (impl_ != nullptr) {
    impl_->~Impl();
    std::free(impl_);
  }
  socket_close(fd_);
}

bool ServerConnection::next_call(CallHeader* header, int timeoutMs) {
  if (impl_ == nullptr || fd_ < 0) return false;
  impl_->fromTaken = false;
  // This one deadline covers draining what is left of the previous call, reading the header and,
  // later, the reads made while the arguments are decoded.
  impl_->in.set_deadline(deadline_after(timeoutMs));
  return read_call(impl_->in, header);
}

// A call header is at least 40 bytes: six words and two empty auth fields of 8 bytes each.
// begin_record() first drains the previous record, so unread arguments cannot be taken for a
// header.
bool read_call(RecordReader& in, CallHeader* header) {
  if (!in.begin_record()) return false;
  XdrStream* xs = in.stream();
  uint32_t type;
  uint32_t rpcVersion;
  // Filled locally and copied out at the end, so the caller's header is untouched on failure.
  CallHeader h;
  if (!xdr_uint32(xs, &h.xid) || !xdr_uint32(xs, &type) || type != rpc::kCall ||
      !xdr_uint32(xs, &rpcVersion) || rpcVersion != rpc::kRpcVersion ||
      !xdr_uint32(xs, &h.program) || !xdr_uint32(xs, &h.version) || !xdr_uint32(xs, &h.procedure) ||
      !rpc::skip_auth(xs) || !rpc::skip_auth(xs)) {
    return false;
  }
  *header = h;
  return true;
}

XdrStream* ServerConnection::args() {
  if (impl_ == nullptr) return nullptr;
  return impl_->fromTaken ? &impl_->takenStream : impl_->in.stream();
}

// Copies the rest of the record out of the reader, so args() no longer depends on the receive
// buffer. On failure part of the arguments may already be consumed, and args() still gives the
// live stream.
bool ServerConnection::take_args(size_t maxBytes) {
  if (impl_ == nullptr) return false;
  XdrStream* xs = impl_->in.stream();
  std::vector<uint8_t>& taken = impl_->taken;
  taken.clear();
  try {
    for (;;) {
      size_t n = static_cast<size_t>(xs->end - xs->cur);
      // `taken` never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100 and 60
      // bytes held, a span of 50 is refused because only 40 fit.
      if (n > maxBytes - taken.size()) return false;
      taken.insert(taken.end(), xs->cur, xs->end);
      // Must come before refill: the reader keeps unread bytes when it compacts, so a record
      // larger than its buffer would otherwise end in kReadFailed.
      xs->cur = xs->end;
      if (!xs->refill(xs, 1)) break;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // refill() also returns false on a time-out, close or error; only kReadEndOfRecord proves that
  // the arguments are complete.
  if (impl_->in.state() != kReadEndOfRecord) return false;
  xdr_memory_decoder(&impl_->takenStream, taken.data(), taken.size());
  impl_->fromTaken = true;
  return true;
}

// Still works after take_args(): the state is already kReadEndOfRecord, so the drain stops at once
// and the reader goes back to idle.
bool ServerConnection::finish_call() { return impl_ != nullptr && impl_->in.skip_record(); }

namespace {

bool begin_reply(XdrEncodeBuffer* out, uint32_t xid, uint32_t state) {
  out->reset();
  XdrStream* xs = out->stream();
  // Six words, 24 bytes: kAuthNone and 0 form an empty verifier, and the accept state comes last,
  // so result data can follow directly.
  uint32_t words[] = {xid, rpc::kReply, rpc::kMsgAccepted, rpc::kAuthNone, 0, state};
  for (uint32_t& w : words) {
    if (!xdr_uint32(xs, &w)) return false;
  }
  return true;
}

}  // namespace

bool ServerConnection::encode_success(uint32_t xid, XdrProc encodeResult, void* result) {
  if (impl_ == nullptr) return false;
  XdrEncodeBuffer& out = impl_->out;
  impl_->encoded = false;
  if (!begin_reply(&out, xid, kAcceptSuccess)) return false;
  if (encodeResult != nullptr && !encodeResult(out.stream(), result)) return false;
  // With no result the body is 24 bytes, so the mark is 0x80000018 and 28 bytes go out.
  impl_->encoded = rpc::mark_record(&out);
  return impl_->encoded;
}

bool ServerConnection::encode_accept_error(uint32_t xid, AcceptState state) {
  if (impl_ == nullptr) return false;
  XdrEncodeBuffer& out = impl_->out;
  impl_->encoded = false;
  if (!begin_reply(&out, xid, state)) return false;
  // Only this state carries a body: the lowest and highest version, 8 more bytes after the six
  // words.
  if (state == kAcceptProgMismatch) {
    uint32_t low = kMismatchLow;
    uint32_t high = kMismatchHigh;
    if (!xdr_uint32(out.stream(), &low) || !xdr_uint32(out.stream(), &high)) return false;
  }
  impl_->encoded = rpc::mark_record(&out);
  return impl_->encoded;
}

bool ServerConnection::send_encoded() {
  if (impl_ == nullptr || !impl_->encoded) return false;
  // Cleared before sending, so a reply goes out at most once. After a failed send part of it may
  // already be on the wire, and repeating it would break the record framing.
  impl_->encoded = false;
  XdrEncodeBuffer& out = impl_->out;
  return socket_send_all(fd_, out.bytes(), out.size(), deadline_after(kSendTimeoutMs)) == 1;
}

bool ServerConnection::reply_auth_error(uint32_t xid, uint32_t why) {
  if (impl_ == nullptr) return false;
  XdrEncodeBuffer& out = impl_->out;
  out.reset();
  // A denied reply has no verifier, hence five words here and not the six of begin_reply().
  uint32_t words[] = {xid, rpc::kReply, rpc::kMsgDenied, rpc::kAuthError, why};
  for (uint32_t& w : words) {
    if (!xdr_uint32(out.stream(), &w)) return false;
  }
  impl_->encoded = rpc::mark_record(&out);
  return send_encoded();
}

// Nothing is sent when encoding fails, so the caller can still answer the same xid with an error
// reply.
bool ServerConnection::reply_success(uint32_t xid, XdrProc encodeResult, void* result) {
  return encode_success(xid, encodeResult, result) && send_encoded();
}

bool ServerConnection::reply_accept_error(uint32_t xid, AcceptState state) {
  return encode_accept_error(xid, state) && send_encoded();
}

// Adds no record mark: the bytes go out exactly as given, past the encode buffer.
bool ServerConnection::send_raw(const void* bytes, size_t size) {
  return socket_send_all(fd_, bytes, size, deadline_after(kSendTimeoutMs)) == 1;
}

}  // namespace oncrpc
