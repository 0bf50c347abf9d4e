// The TCP client: create through the portmapper, calls bounded by one
// deadline, replies decoded from the record stream as they arrive.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "client_internal.h"
#include "direct_bytes.h"
#include "oncrpc/pmap.h"
#include "oncrpc/socket.h"
#include "port_memory.h"
#include "record_reader.h"
#include "rpc_msg.h"

namespace oncrpc {

namespace {

constexpr size_t kCallHeaderSize = 40;
constexpr size_t kXidOffset = 0;
constexpr size_t kProcedureOffset = 20;
constexpr int32_t kDefaultCreateTimeoutMs = 10000;

uint32_t xid_seed() {
  uint32_t seed = 0;
  try {
    std::random_device device;
    seed = device();
  } catch (...) {
  }
  auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  seed ^= static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32);
  seed ^= static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&seed));
  return seed;
}

// The call path is the hot one: what it shares with the requests sent
// ahead stays inlined there.
#if defined(__GNUC__)
#define ONCRPC_CALL_PATH __attribute__((always_inline)) inline
#else
#define ONCRPC_CALL_PATH inline
#endif

ONCRPC_CALL_PATH uint32_t next_xid() {
  static std::atomic<uint32_t> counter(xid_seed());
  return counter.fetch_add(1, std::memory_order_relaxed);
}

bool accept_level(CallStatus status) {
  return status == kCallProgUnavailable || status == kCallProgVersionMismatch ||
         status == kCallProcUnavailable || status == kCallGarbageArgs || status == kCallSystemError;
}

// A decode that stopped: a short or malformed record, or the transport.
CallStatus stopped(ReadState state) {
  switch (state) {
    case kReadTimedOut:
      return kCallTimedOut;
    case kReadClosed:
    case kReadFailed:
      return kCallCantReceive;
    default:
      return kCallCantDecodeResult;
  }
}

// Whole milliseconds, a started one counted in full.
int64_t timeout_ms(int64_t seconds, int64_t microseconds) {
  int64_t ms = seconds * 1000 + (microseconds + 999) / 1000;
  return ms < 0 ? 0 : ms;
}

}  // namespace

// The request record under construction: room for the record mark, the
// call header and the arguments in one block (inside the client up to
// kInlineRoom bytes, on the heap beyond), with long caller texts referenced
// where they lie rather than copied. One gather write sends it.
class Request {
 public:
  static constexpr size_t kInlineRoom = 1024;
  static constexpr size_t kMaxBorrowed = 8;

  Request() { reset(); }
  ~Request() {
    if (base_ != inline_) std::free(base_);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  XdrStream* stream() { return &xs_; }

  void reset() {
    xs_.op = kXdrEncode;
    xs_.note = kNoteNone;
    xs_.cur = base_ + rpc::kMarkSize;
    xs_.end = base_ + room_;
    xs_.refill = &Request::grow;
    xs_.ctx = this;
    xs_.borrow = &Request::borrow;
    xs_.readDirect = nullptr;
    borrowed_ = 0;
    borrowedBytes_ = 0;
  }

  // Whether the record fits one fragment.
  bool markable() const {
    return static_cast<size_t>(xs_.cur - base_) - rpc::kMarkSize <=
           rpc::kMaxFragment - borrowedBytes_;
  }

  // The record's own bytes, mark included (filled in by send or mark),
  // when nothing was borrowed: all of it then lies in one block.
  bool whole() const { return borrowed_ == 0; }
  const uint8_t* bytes() const { return base_; }
  size_t size() const { return static_cast<size_t>(xs_.cur - base_); }
  void mark() {
    store_be32(base_, rpc::kLastFragment | static_cast<uint32_t>(size() - rpc::kMarkSize));
  }

  // Fills in the record mark (the record must be markable) and sends the
  // record: 1 or an IoResult.
  ONCRPC_CALL_PATH int send(intptr_t socket, int64_t deadline) {
    size_t own = static_cast<size_t>(xs_.cur - base_);
    size_t body = own - rpc::kMarkSize;
    store_be32(base_, rpc::kLastFragment | static_cast<uint32_t>(body + borrowedBytes_));
    net::Segment segments[2 * kMaxBorrowed + 1];
    size_t count = 0;
    size_t at = 0;
    for (size_t i = 0; i < borrowed_; ++i) {
      segments[count++] = {base_ + at, pieces_[i].at - at};
      segments[count++] = {pieces_[i].bytes, pieces_[i].size};
      at = pieces_[i].at;
    }
    segments[count++] = {base_ + at, own - at};
    return net::send_segments(socket, segments, count, deadline);
  }

 private:
  struct Piece {
    size_t at;  // offset in the block where the bytes go
    const void* bytes;
    size_t size;
  };

  // The stream's XdrBorrow: `bytes` go out after what was encoded so far.
  static bool borrow(XdrStream* xs, const void* bytes, size_t n) {
    Request* self = static_cast<Request*>(xs->ctx);
    if (self->borrowed_ == kMaxBorrowed || n > rpc::kMaxFragment - self->borrowedBytes_)
      return false;
    self->pieces_[self->borrowed_++] = {static_cast<size_t>(xs->cur - self->base_), bytes, n};
    self->borrowedBytes_ += n;
    return true;
  }

  static bool grow(XdrStream* xs, size_t need) {
    Request* self = static_cast<Request*>(xs->ctx);
    size_t used = static_cast<size_t>(xs->cur - self->base_);
    if (need <= self->room_ - used) return true;
    if (need > SIZE_MAX / 2 - used) return false;
    size_t fresh = self->room_ * 2;
    while (fresh < used + need) fresh *= 2;
    uint8_t* block = static_cast<uint8_t*>(
        self->base_ == self->inline_ ? std::malloc(fresh) : std::realloc(self->base_, fresh));
    if (block == nullptr) {
      xs->note = kNoteNoMemory;
      return false;
    }
    if (self->base_ == self->inline_) std::memcpy(block, self->inline_, used);
    self->base_ = block;
    self->room_ = fresh;
    xs->cur = block + used;
    xs->end = block + fresh;
    return true;
  }

  XdrStream xs_;
  uint8_t* base_ = inline_;
  size_t room_ = kInlineRoom;
  Piece pieces_[kMaxBorrowed];
  size_t borrowed_ = 0;
  size_t borrowedBytes_ = 0;
  uint8_t inline_[kInlineRoom];
};

// Requests sent ahead of their calls (client_send_ahead): their records,
// mark and all, one after another, and where each lies.
class AheadRequests {
 public:
  static constexpr size_t kMost = 16;
  struct Entry {
    uint32_t xid;
    size_t at;
    size_t size;
  };

  AheadRequests() = default;
  ~AheadRequests() {
    std::free(bytes_);
    std::free(entries_);
  }
  AheadRequests(const AheadRequests&) = delete;
  AheadRequests& operator=(const AheadRequests&) = delete;

  void clear() { count_ = next_ = size_ = 0; }
  // Held only once requests go ahead: a client that sends none carries
  // nothing for them.
  bool add(uint32_t xid, const uint8_t* record, size_t size) {
    if (count_ == kMost || size > SIZE_MAX / 2 - size_) return false;
    if (entries_ == nullptr) {
      entries_ = static_cast<Entry*>(std::malloc(kMost * sizeof(Entry)));
      if (entries_ == nullptr) return false;
    }
    if (size_ + size > room_) {
      size_t fresh = room_ == 0 ? 1024 : room_;
      while (fresh < size_ + size) fresh *= 2;
      void* grown = std::realloc(bytes_, fresh);
      if (grown == nullptr) return false;
      bytes_ = static_cast<uint8_t*>(grown);
      room_ = fresh;
    }
    std::memcpy(bytes_ + size_, record, size);
    entries_[count_++] = {xid, size_, size};
    size_ += size;
    return true;
  }
  const uint8_t* bytes() const { return bytes_; }
  size_t size() const { return size_; }
  // The next request not yet claimed; null when none is left.
  const Entry* next() const { return next_ < count_ ? &entries_[next_] : nullptr; }
  void claim() { ++next_; }

 private:
  uint8_t* bytes_ = nullptr;
  size_t room_ = 0;
  size_t size_ = 0;
  Entry* entries_ = nullptr;
  size_t count_ = 0;
  size_t next_ = 0;
};

// A client: the connection, the request being built and the reply reader,
// whose buffer follows the client in the same block (or, for the
// portmapper's one-call clients, lies on the caller's stack).
struct Client {
  intptr_t socket = -1;
  bool broken = false;
  bool requestSent = false;  // the last call's request went out whole
  bool hasTimeout = false;
  Timeout timeout{0, 0};
  uint32_t lastNote = kNoteNone;
  uint8_t header[kCallHeaderSize];  // xid and procedure patched per call
  Request out;
  SocketSource source;
  RecordReader in;
  bool portKept = false;  // its port is in the port memory under portKey
  PortKey portKey;
  AheadRequests ahead;
};

namespace {

constexpr size_t kReplyBuffer = RecordReader::kBufferSize;

void set_up(Client* c, intptr_t socket, uint8_t* replyBuffer, size_t replySize, uint32_t program,
            uint32_t version) {
  c->socket = socket;
  c->source.reset(socket);
  c->in.open(&c->source, replyBuffer, replySize);
  const uint32_t words[kCallHeaderSize / 4] = {
      0,
      rpc::kCall,
      rpc::kRpcVersion,
      program,
      version,
      0,
      rpc::kAuthNone,
      0,  // credentials
      rpc::kAuthNone,
      0,  // verifier
  };
  for (size_t i = 0; i < kCallHeaderSize / 4; ++i) store_be32(c->header + 4 * i, words[i]);
}

// A call that failed on a kept port: the next create asks the portmapper.
void let_port_go(Client* c) {
  if (!c->portKept) return;
  c->portKept = false;
  forget_port(c->portKey);
}

// Encodes the request of `procedure` with `xid` into c->out; false, with
// the stream's note kept, when it does not encode or fit one fragment.
ONCRPC_CALL_PATH bool encode_request(Client* c, uint32_t xid, uint32_t procedure,
                                     XdrProc encodeArgs, void* args) {
  uint8_t header[kCallHeaderSize];
  std::memcpy(header, c->header, kCallHeaderSize);
  store_be32(header + kXidOffset, xid);
  store_be32(header + kProcedureOffset, procedure);
  Request& out = c->out;
  out.reset();
  XdrStream* xs = out.stream();
  if (!xdr_put_bytes(xs, header, kCallHeaderSize) ||
      (encodeArgs != nullptr && !encodeArgs(xs, args))) {
    c->lastNote = xs->note;
    return false;
  }
  return out.markable();
}

// Whether c->out holds, its xid aside, the request sent ahead as `sent`.
bool same_request(const Client* c, const AheadRequests::Entry& sent) {
  const Request& out = c->out;
  if (!out.whole() || out.size() != sent.size) return false;
  const uint8_t* mine = out.bytes() + rpc::kMarkSize;
  const uint8_t* theirs = c->ahead.bytes() + sent.at + rpc::kMarkSize;
  const size_t body = sent.size - rpc::kMarkSize;
  const size_t xidEnd = kXidOffset + 4;
  return std::memcmp(mine, theirs, kXidOffset) == 0 &&
         std::memcmp(mine + xidEnd, theirs + xidEnd, body - xidEnd) == 0;
}

// A connected socket to `ai`'s address at `port`; -1 when none.
intptr_t connect_to(const addrinfo* ai, uint16_t port, int64_t deadline) {
  net::Address target;
  if (!net::make_address(ai, port, &target)) return -1;
  return net::connect_address(target, deadline);
}

}  // namespace

Client* client_from_socket(intptr_t socket, uint32_t program, uint32_t version) {
  void* block = std::malloc(sizeof(Client) + kReplyBuffer);
  if (block == nullptr) {
    socket_close(socket);
    return nullptr;
  }
  Client* c = new (block) Client;  // set_up fills in what has no initialiser
  set_up(c, socket, static_cast<uint8_t*>(block) + sizeof(Client), kReplyBuffer, program, version);
  return c;
}

// Goes round only past records of another xid (a late or stray reply):
// the request went out once, before this, and nothing here sends.
CallStatus receive_reply(RecordReader& in, uint32_t xid, XdrProc decodeResult, void* result,
                         uint32_t* note) {
  XdrStream* xs = in.stream();
  for (;;) {
    if (!in.begin_record()) return stopped(in.state());
    uint32_t replyXid;
    if (!xdr_uint32(xs, &replyXid)) return stopped(in.state());
    if (replyXid != xid) {
      if (!in.skip_record()) return stopped(in.state());
      continue;
    }
    uint32_t type;
    uint32_t replyState;
    if (!xdr_uint32(xs, &type)) return stopped(in.state());
    if (type != rpc::kReply) return kCallCantDecodeResult;
    if (!xdr_uint32(xs, &replyState)) return stopped(in.state());
    if (replyState == rpc::kMsgDenied) {
      uint32_t reject;
      if (!xdr_uint32(xs, &reject)) return stopped(in.state());
      if (reject == rpc::kRpcMismatch) return kCallVersionMismatch;
      if (reject == rpc::kAuthError) return kCallAuthError;
      return kCallCantDecodeResult;
    }
    if (replyState != rpc::kMsgAccepted) return kCallCantDecodeResult;
    uint32_t accept;
    if (!rpc::skip_auth(xs) || !xdr_uint32(xs, &accept)) return stopped(in.state());
    // The rest of a rejected call's record is skipped by the next call.
    switch (accept) {
      case 0:
        break;
      case 1:
        return kCallProgUnavailable;
      case 2:
        return kCallProgVersionMismatch;
      case 3:
        return kCallProcUnavailable;
      case 4:
        return kCallGarbageArgs;
      case 5:
        return kCallSystemError;
      default:
        return kCallCantDecodeResult;
    }
    if (decodeResult == nullptr) return kCallSuccess;
    xs->note = kNoteNone;
    if (decodeResult(xs, result)) return kCallSuccess;
    *note = xs->note;
    return stopped(in.state());
  }
}

CallStatus client_call_until(Client* c, uint32_t procedure, XdrProc encodeArgs, void* args,
                             XdrProc decodeResult, void* result, int64_t deadline) {
  if (c == nullptr) return kCallFailed;
  c->lastNote = kNoteNone;
  c->requestSent = false;
  if (c->broken) return kCallCantSend;

  uint32_t xid = next_xid();
  if (!encode_request(c, xid, procedure, encodeArgs, args)) return kCallCantEncodeArgs;

  // A request sent ahead as this one is claimed: its reply is this call's.
  // Any other drops the rest, whose replies are then skipped.
  const AheadRequests::Entry* ahead = c->ahead.next();
  bool claimed = false;
  if (ahead != nullptr) {
    claimed = same_request(c, *ahead);
    if (claimed) {
      xid = ahead->xid;
      c->ahead.claim();
    } else {
      c->ahead.clear();
    }
  }

  // The one send of this request. Whatever happens after it, the request
  // is never sent again: the server may have carried it out (most admin
  // procedures change state), and TCP already delivers or fails. A
  // failure that leaves the connection in doubt breaks the handle: later
  // calls fail at once instead of sending.
  int sent = claimed ? 1 : c->out.send(c->socket, deadline);
  if (sent != 1) {
    c->broken = true;
    let_port_go(c);
    return sent == kIoTimedOut ? kCallTimedOut : kCallCantSend;
  }
  c->requestSent = true;
  c->in.set_deadline(deadline);
  c->source.expect_reply();
  CallStatus status = receive_reply(c->in, xid, decodeResult, result, &c->lastNote);
  if (status != kCallSuccess && !accept_level(status)) c->broken = true;
  if (status != kCallSuccess) let_port_go(c);
  return status;
}

CallStatus call_once(intptr_t socket, uint32_t program, uint32_t version, uint32_t procedure,
                     XdrProc encodeArgs, void* args, XdrProc decodeResult, void* result,
                     int64_t deadline) {
  uint8_t replyBuffer[kOneCallReplyBuffer];
  Client c;
  set_up(&c, socket, replyBuffer, sizeof replyBuffer, program, version);
  CallStatus status =
      client_call_until(&c, procedure, encodeArgs, args, decodeResult, result, deadline);
  socket_close(socket);
  return status;
}

CallStatus client_call(Client* client, uint32_t procedure, XdrProc encodeArgs, void* args,
                       XdrProc decodeResult, void* result, int32_t seconds, int32_t microseconds) {
  if (client == nullptr) return kCallFailed;
  int64_t ms = client->hasTimeout
                   ? timeout_ms(client->timeout.seconds, client->timeout.microseconds)
                   : timeout_ms(seconds, microseconds);
  return client_call_until(client, procedure, encodeArgs, args, decodeResult, result,
                           clock_ms() + ms);
}

Client* client_create(const char* host, uint32_t program, uint32_t version, const char* transport) {
  return client_create_with(host, program, version, transport, CreateOptions{}, nullptr);
}

Client* client_create_with(const char* host, uint32_t program, uint32_t version,
                           const char* transport, const CreateOptions& options,
                           CreateFailure* failure) {
  CreateFailure ignored;
  CreateFailure& why = failure != nullptr ? *failure : ignored;
  why = CreateFailure::kNone;
  if (host == nullptr || transport == nullptr || std::strcmp(transport, "tcp") != 0) {
    why = CreateFailure::kUnresolved;
    return nullptr;
  }
  int64_t deadline = deadline_after(create_timeout_ms());
  if (options.deadline < deadline) deadline = options.deadline;
  net::AddressList list;
  const bool bounded = options.deadline != kNoDeadline;
  if (!list.resolve(host, false, bounded ? deadline : kNoDeadline)) {
    why = net::wait_ms(deadline) == 0 ? CreateFailure::kTimedOut : CreateFailure::kUnresolved;
    return nullptr;
  }
  uint16_t portmapperPort = options.pmapPort != 0 ? options.pmapPort : pmap_port();
  const bool keep = options.keepPortMs > 0;
  why = CreateFailure::kNoPortmapper;
  for (const addrinfo* ai = list.first(); ai != nullptr; ai = ai->ai_next) {
    if (net::wait_ms(deadline) == 0) break;
    net::Address portmapper;
    if (!net::make_address(ai, portmapperPort, &portmapper)) continue;
    PortKey key;
    if (keep) key = port_key(portmapper, program, version);
    uint16_t port = 0;
    intptr_t s = -1;
    if (keep && recall_port(key, &port)) {
      s = connect_to(ai, port, deadline);
      // Refused: the server moved. Nothing was sent; ask again.
      if (s < 0) forget_port(key);
    }
    if (s < 0) {
      PortLookUp found = look_up_port_at(portmapper, program, version, deadline, &port);
      if (found == PortLookUp::kNotRegistered) why = CreateFailure::kNotRegistered;
      if (found != PortLookUp::kFound) continue;
      if (keep) remember_port(key, port, options.keepPortMs);
      s = connect_to(ai, port, deadline);
    }
    if (s < 0) {
      if (keep) forget_port(key);
      why = CreateFailure::kNoConnection;
      continue;
    }
    why = CreateFailure::kNone;
    Client* client = client_from_socket(s, program, version);
    if (client != nullptr && keep) {
      client->portKept = true;
      client->portKey = key;
    }
    return client;
  }
  if (net::wait_ms(deadline) == 0) why = CreateFailure::kTimedOut;
  return nullptr;
}

bool client_send_ahead(Client* c, const AheadCall* calls, size_t count, int64_t deadline) {
  if (c == nullptr || c->broken || calls == nullptr || count == 0 || count > AheadRequests::kMost)
    return false;
  c->ahead.clear();
  bool encoded = true;
  for (size_t i = 0; i < count && encoded; ++i) {
    const uint32_t xid = next_xid();
    encoded = encode_request(c, xid, calls[i].procedure, calls[i].encodeArgs, calls[i].args) &&
              c->out.whole();
    if (encoded) {
      c->out.mark();
      encoded = c->ahead.add(xid, c->out.bytes(), c->out.size());
    }
  }
  net::Segment all{c->ahead.bytes(), c->ahead.size()};
  const bool sent = encoded && net::send_segments(c->socket, &all, 1, deadline) == 1;
  if (encoded && !sent) {
    c->broken = true;
    let_port_go(c);
  }
  if (!sent) c->ahead.clear();
  return sent;
}

bool client_control(Client* client, int request, void* info) {
  if (client == nullptr || info == nullptr) return false;
  switch (request) {
    case kControlSetTimeout: {
      Timeout t;
      std::memcpy(&t, info, sizeof t);
      if (t.seconds < 0 || t.microseconds < 0) return false;
      client->timeout = t;
      client->hasTimeout = true;
      return true;
    }
    case kControlGetTimeout:
      if (!client->hasTimeout) return false;
      std::memcpy(info, &client->timeout, sizeof client->timeout);
      return true;
    default:
      return false;
  }
}

void client_destroy(Client* client) {
  if (client == nullptr) return;
  socket_close(client->socket);
  client->~Client();
  std::free(client);
}

int client_free_result(Client* /*client*/, XdrProc decodeResult, void* result) {
  xdr_free(decodeResult, result);
  return 1;
}

uint32_t client_last_note(const Client* client) {
  return client == nullptr ? static_cast<uint32_t>(kNoteNone) : client->lastNote;
}

bool client_broken(const Client* client) { return client == nullptr || client->broken; }

bool client_request_sent(const Client* client) { return client != nullptr && client->requestSent; }

int32_t create_timeout_ms() {
  const char* text = std::getenv("ONCRPC_CONNECT_TIMEOUT_MS");
  if (text != nullptr && *text != '\0') {
    char* stop = nullptr;
    long value = std::strtol(text, &stop, 10);
    if (*stop == '\0' && value > 0 && value <= INT32_MAX) return static_cast<int32_t>(value);
  }
  return kDefaultCreateTimeoutMs;
}

}  // namespace oncrpc
