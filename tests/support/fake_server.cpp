/*
 * Runs a loopback RPC peer on its own thread, which accepts one connection at a time, serves its
 * calls until the peer leaves or a rule ends it, and then closes it. A call record is joined from
 * its fragments and split into header and arguments; a portmapper call gets this server's port,
 * while any other is logged and answered by its procedure's responder. Settings, log, counter and
 * stop flag are shared with the test thread under one mutex, released before a responder runs or a
 * reply goes out. The remaining helpers build reply bytes and redirect the client's portmapper
 * look-up.
 */
#include "fake_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "oncrpc/big_endian.h"
#include "oncrpc/client.h"
#include "oncrpc/pmap.h"
#include "oncrpc/socket.h"

namespace testsupport {
namespace {

// The top bit of a record mark flags the last fragment and the other 31 bits hold its length, so
// 0x80000018 is a final fragment of 24 bytes.
constexpr uint32_t kLastFragment = 0x80000000u;

bool read_exact(intptr_t s, uint8_t* dst, size_t n) {
  while (n > 0) {
    // The deadline starts afresh for each receive, so it bounds the wait for the next bytes and
    // not the whole read.
    ptrdiff_t got = oncrpc::socket_recv(s, dst, n, oncrpc::deadline_after(10000));
    if (got <= 0) return false;
    dst += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// One whole record, its fragments joined.
bool read_record(intptr_t s, Bytes* record) {
  record->clear();
  for (;;) {
    uint8_t mark[4];
    if (!read_exact(s, mark, 4)) return false;
    uint32_t word = oncrpc::load_be32(mark);
    size_t length = word & ~kLastFragment;
    // Tested before the resize, as the 31-bit length could otherwise ask for nearly 2 GiB.
    if (length > (64u << 20)) return false;
    size_t at = record->size();
    record->resize(at + length);
    if (!read_exact(s, record->data() + at, length)) return false;
    if (word & kLastFragment) return true;
  }
}

// Splits a call record into its header and argument bytes.
bool parse_call(const Bytes& r, RecordedCall* call) {
  size_t at = 0;
  auto word = [&](uint32_t* v) {
    // at never passes r.size(), so the subtraction cannot wrap.
    if (r.size() - at < 4) return false;
    *v = oncrpc::load_be32(r.data() + at);
    at += 4;
    return true;
  };
  uint32_t type = 0, rpcvers = 0, flavor = 0, length = 0;
  if (!word(&call->xid) || !word(&type) || type != 0 || !word(&rpcvers) || !word(&call->program) ||
      !word(&call->version) || !word(&call->procedure))
    return false;
  for (int i = 0; i < 2; ++i) {  // credentials, verifier
    if (!word(&flavor) || !word(&length) || length > 400) return false;
    // Bodies are padded to a multiple of four: a length of 5 takes 8 bytes. Skipping only 5 would
    // misplace all that follows.
    size_t padded = (length + 3u) & ~3u;
    if (r.size() - at < padded) return false;
    at += padded;
  }
  call->args.assign(r.begin() + static_cast<ptrdiff_t>(at), r.end());
  return true;
}

}  // namespace

bool read_call(intptr_t s, RecordedCall* call) {
  Bytes record;
  return read_record(s, &record) && parse_call(record, call);
}

Bytes words(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values) oncrpc::append_be32(out, v);
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes counted(const std::string& bytes) {
  Bytes out;
  oncrpc::append_be32(out, static_cast<uint32_t>(bytes.size()));
  // The count itself takes four bytes, so padding the whole buffer also aligns the string: "abc"
  // becomes 00 00 00 03 61 62 63 00.
  out.insert(out.end(), bytes.begin(), bytes.end());
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

std::string hex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += (i % 4 == 0) ? "  " : " ";
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// fragment must be above 0, or the loop never advances. With a 4-byte result the body is 28 bytes;
// a fragment of 16 gives marks 0x00000010 and 0x8000000C, for 16 and 12 bytes.
Bytes fragmented_reply(uint32_t xid, const Bytes& result, size_t fragment) {
  Bytes body = words({xid, 1, 0, 0, 0, 0}) + result;
  Bytes out;
  size_t at = 0;
  do {
    size_t n = std::min(fragment, body.size() - at);
    bool last = at + n == body.size();
    oncrpc::append_be32(out, static_cast<uint32_t>(n) | (last ? kLastFragment : 0));
    out.insert(out.end(), body.begin() + static_cast<ptrdiff_t>(at),
               body.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  } while (at < body.size());
  return out;
}

Bytes accepted_reply(uint32_t xid, const Bytes& result) {
  return fragmented_reply(xid, result, SIZE_MAX);
}

FakeServer::FakeServer() {
  oncrpc::layer_init(0);
  // Port 0 lets the system pick a free port. Opening comes before the thread starts, so accepting
  // and port() both find the listener ready.
  listener_.open("127.0.0.1", 0);
  thread_ = std::thread([this] { run(); });
}

FakeServer::~FakeServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // The lock is released first because run() needs it to see stop_, and the listener closes only
  // after the join because run() still uses it. An open connection delays the join until its read
  // ends or times out.
  thread_.join();
  listener_.close();
}

void FakeServer::reply(uint32_t procedure, Bytes result) {
  // The result is held by value for later calls, while the xid is taken from each call so that the
  // client can match its reply.
  respond(procedure, [result](const RecordedCall& c) { return accepted_reply(c.xid, result); });
}

void FakeServer::close_on(uint32_t procedure) {
  std::lock_guard<std::mutex> lock(mutex_);
  close_on_[procedure] = true;
}

void FakeServer::after_reply(uint32_t procedure, After after) {
  std::lock_guard<std::mutex> lock(mutex_);
  after_[procedure] = after;
}

void FakeServer::drip(uint32_t procedure, int intervalMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  drip_[procedure] = intervalMs;
}

void FakeServer::respond(uint32_t procedure, Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responders_[procedure] = std::move(responder);
}

// Hands out a copy, so a test can inspect it while the server thread goes on appending.
std::vector<RecordedCall> FakeServer::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void FakeServer::clear_calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

int FakeServer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

void FakeServer::run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    // The short wait lets the loop look at stop_ again about every 50 ms when nobody connects.
    intptr_t s = listener_.accept_one(50);
    if (s < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before serving, so a client that has its answer is already in the count.
      ++connections_;
    }
    serve(s);
    oncrpc::socket_close(s);
  }
}

// Connections are served one at a time, as the library makes them.
void FakeServer::serve(intptr_t s) {
  RecordedCall call;
  while (read_call(s, &call)) {
    Bytes reply;
    After after = After::kStayOpen;
    int dripMs = 0;
    if (call.program == oncrpc::kPortmapperProgram) {
      reply = accepted_reply(call.xid, words({port()}));
    } else {
      Responder responder;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before the close_on_ check, so a call that gets no reply still shows up in
        // calls().
        calls_.push_back(call);
        if (close_on_.count(call.procedure) != 0) return;
        auto it = responders_.find(call.procedure);
        // Copied out so that it runs without the lock; a responder may then call this server's own
        // methods without deadlock.
        if (it != responders_.end()) responder = it->second;
        auto a = after_.find(call.procedure);
        if (a != after_.end()) after = a->second;
        auto d = drip_.find(call.procedure);
        if (d != drip_.end()) dripMs = d->second;
      }
      if (responder) {
        reply = responder(call);
      } else {
        // PROC_UNAVAIL: xid, REPLY, MSG_ACCEPTED, empty verifier, state 3.
        reply = words({kLastFragment | 24u, call.xid, 1, 0, 0, 0, 3});
      }
      if (reply.empty()) {
        // Stay silent: wait for the peer to give up and close.
        uint8_t sink[256];
        while (oncrpc::socket_recv(s, sink, sizeof sink, oncrpc::deadline_after(30000)) > 0) {
        }
        return;
      }
    }
    if (dripMs > 0) {
      if (!drip_bytes(s, reply, dripMs)) return;
    } else if (oncrpc::socket_send_all(s, reply.data(), reply.size(),
                                       oncrpc::deadline_after(10000)) != 1) {
      return;
    }
    // Must be set while the socket is still open: run() closes it right after the return, and that
    // close is what sends the reset.
    if (after == After::kReset) oncrpc::socket_set_reset_on_close(s);
    if (after != After::kStayOpen) return;
  }
}

// The first byte goes out at once, so n bytes take at least n - 1 intervals: a 32-byte reply at
// 100 ms needs 3.1 seconds.
bool FakeServer::drip_bytes(intptr_t s, const Bytes& bytes, int intervalMs) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
      // Waiting in steps of up to 5 ms, not in one sleep, lets a stop or a departed peer end a
      // long interval early.
      while (std::chrono::steady_clock::now() < until) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (stop_) return false;
        }
        // A peer that closed shows as readable: the drip ends there.
        if (oncrpc::socket_wait(s, false, oncrpc::deadline_after(5)) == 1) {
          uint8_t probe;
          if (oncrpc::socket_recv(s, &probe, 1, oncrpc::deadline_after(0)) <= 0) return false;
        }
      }
    }
    if (oncrpc::socket_send_all(s, &bytes[i], 1, oncrpc::deadline_after(10000)) != 1) return false;
  }
  return true;
}

uint16_t closed_port() {
  oncrpc::Listener l;
  if (!l.open("127.0.0.1", 0)) {
    ADD_FAILURE() << "no loopback listener to find a closed port with";
    return 0;
  }
  // Read while the listener is still open, since closing it gives the port up.
  uint16_t port = l.port();
  l.close();
  return port;
}

PmapOverride::PmapOverride(uint16_t port) {
  const char* old = std::getenv("ONCRPC_PMAP_PORT");
  had_previous_ = old != nullptr;
  // Copied because changing the environment may invalidate the pointer from getenv.
  if (had_previous_) previous_ = old;
  std::string value = std::to_string(port);
#ifdef _WIN32
  _putenv_s("ONCRPC_PMAP_PORT", value.c_str());
#else
  setenv("ONCRPC_PMAP_PORT", value.c_str(), 1);
#endif
}

PmapOverride::~PmapOverride() {
#ifdef _WIN32
  // On Windows an empty value removes the variable, which restores the unset state.
  _putenv_s("ONCRPC_PMAP_PORT", had_previous_ ? previous_.c_str() : "");
#else
  if (had_previous_) {
    setenv("ONCRPC_PMAP_PORT", previous_.c_str(), 1);
  } else {
    unsetenv("ONCRPC_PMAP_PORT");
  }
#endif
}

}  // namespace testsupport
