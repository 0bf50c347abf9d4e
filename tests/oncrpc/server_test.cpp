// The server half: call records read through the record reader and
// replies in their exact wire form.
#include "oncrpc/server.h"

#include <gtest/gtest.h>

#include <functional>

#include "oncrpc/socket.h"
#include "peers.h"

using namespace oncrpc;
using namespace oncrpc_test;

namespace {

int xdr_word(XdrStream* xs, void* p) { return xdr_uint32(xs, static_cast<uint32_t*>(p)); }

// A connected pair over a loopback listener: `client` is the raw end.
struct Pair {
  Pair() {
    EXPECT_TRUE(listener.open("127.0.0.1", 0));
    // The connection completes in the listener's backlog, so one thread can connect first and
    // accept afterwards.
    client = socket_connect("127.0.0.1", listener.port(), deadline_after(2000));
    EXPECT_GE(client, 0);
    server.reset(new ServerConnection(listener.accept_one(2000)));
  }
  ~Pair() { socket_close(client); }
  void send(const Bytes& b) {
    ASSERT_EQ(socket_send_all(client, b.data(), b.size(), deadline_after(2000)), 1);
  }
  // Gives back fewer than n bytes if the connection ends or 2 seconds pass without data, so a
  // missing reply shows up as a failed comparison and not as a hang.
  Bytes receive(size_t n) {
    Bytes b(n);
    size_t got = 0;
    while (got < n) {
      ptrdiff_t r = socket_recv(client, b.data() + got, n - got, deadline_after(2000));
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    b.resize(got);
    return b;
  }

  Listener listener;
  intptr_t client = -1;
  std::unique_ptr<ServerConnection> server;
};

// The first six words of a call, 24 bytes: xid, type 0 (call), RPC version, program, version,
// procedure. Callers append the credentials, the verifier and the arguments.
Wire call_header(uint32_t xid, uint32_t rpcVersion = 2) {
  Wire w;
  w.u32(xid).u32(0).u32(rpcVersion).u32(0x20000099).u32(3).u32(9);
  return w;
}

TEST(ServerConnection, ReadsFragmentedCallsAndSkipsWhatIsLeft) {
  Pair p;
  // Credentials of 20 bytes (flavor 1), a null verifier, three arguments.
  Wire first = call_header(0x11223344);
  // The body is 72 bytes: 24 of header, 28 of credentials, 8 of verifier and 12 of arguments.
  first.u32(1).u32(20).raw(Bytes(20, 0x5A)).u32(0).u32(0).u32(0xCAFEF00D).u32(2).u32(3);
  Wire second = call_header(0x11223345);
  second.u32(0).u32(0).u32(0).u32(0).u32(7);
  Wire both;
  // Cuts fall at bytes 3, 4, 4, 21 and 26, so they split the xid, the procedure word and the
  // credential flavor, and the last fragment carries the remaining 46 bytes. The second record
  // follows in the same send, so skipping the first must not swallow any of it.
  both.raw(fragments(first.bytes, {3, 1, 0, 17, 5})).raw(record(second.bytes));
  p.send(both.bytes);

  CallHeader h;
  ASSERT_TRUE(p.server->next_call(&h, 2000));
  EXPECT_EQ(h.xid, 0x11223344u);
  EXPECT_EQ(h.program, 0x20000099u);
  EXPECT_EQ(h.version, 3u);
  EXPECT_EQ(h.procedure, 9u);
  uint32_t arg = 0;
  ASSERT_TRUE(xdr_uint32(p.server->args(), &arg));
  EXPECT_EQ(arg, 0xCAFEF00Du);

  // Two arguments left unread: the next call starts after them.
  ASSERT_TRUE(p.server->next_call(&h, 2000));
  EXPECT_EQ(h.xid, 0x11223345u);
  ASSERT_TRUE(xdr_uint32(p.server->args(), &arg));
  EXPECT_EQ(arg, 7u);
  EXPECT_FALSE(xdr_uint32(p.server->args(), &arg)) << "reads stop at the record's end";
  EXPECT_TRUE(p.server->finish_call());
}

TEST(ServerConnection, RepliesHaveTheirWireForm) {
  Pair p;
  uint32_t value = 42;
  ASSERT_TRUE(p.server->reply_success(0x01020304, &xdr_word, &value));
  ASSERT_TRUE(p.server->reply_accept_error(0x05060708, kAcceptProgMismatch));
  ASSERT_TRUE(p.server->reply_accept_error(0x090A0B0C, kAcceptProcUnavailable));
  Wire expected;
  // The mark is the last-fragment bit plus the length: 0x1C is 28 bytes, seven words, ending in
  // the result 42.
  expected.u32(0x8000001C).u32(0x01020304).u32(1).u32(0).u32(0).u32(0).u32(0).u32(42);
  // 0x20 is 32 bytes. A program version mismatch carries two more words, the lowest and highest
  // supported version, both 1 here.
  expected.u32(0x80000020).u32(0x05060708).u32(1).u32(0).u32(0).u32(0).u32(2).u32(1).u32(1);
  expected.u32(0x80000018).u32(0x090A0B0C).u32(1).u32(0).u32(0).u32(0).u32(3);
  EXPECT_EQ(p.receive(expected.bytes.size()), expected.bytes);
}

TEST(ServerConnection, MalformedCallsAreRefused) {
  const struct {
    const char* name;
    std::function<Bytes()> wire;
  } cases[] = {
      {"RPC version 3", [] { return record(call_header(1, 3).u32(0).u32(0).u32(0).u32(0).bytes); }},
      {"credentials over 400 bytes",
       [] {
         // 404 is the first multiple of 4 above the limit, so the bytes need no padding and the
         // length alone is at fault.
         return record(call_header(1).u32(1).u32(404).raw(Bytes(404, 0)).u32(0).u32(0).bytes);
       }},
      {"a reply, not a call",
       [] { return record(Wire().u32(1).u32(1).u32(0).u32(0).u32(0).u32(0).bytes); }},
      {"record ends inside the header", [] { return record(call_header(1).u32(0).bytes); }},
      {"connection ends inside the record",
       [] {
         Bytes b = record(call_header(1).u32(0).u32(0).u32(0).u32(0).bytes);
         // The mark still promises 40 bytes but 34 arrive, which ends the stream inside the
         // verifier flavor.
         b.resize(b.size() - 6);
         return b;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, so one refusal cannot affect the next.
    Pair p;
    p.send(c.wire());
    // Ends the stream after the bytes just sent, so a reader wanting more sees a close and does
    // not wait out its timeout.
    socket_shutdown_send(p.client);
    CallHeader h;
    int64_t start = clock_ms();
    EXPECT_FALSE(p.server->next_call(&h, 2000));
    EXPECT_LT(clock_ms() - start, 1500) << "refused on the bytes, not at the deadline";
  }
}

TEST(ServerConnection, NextCallWaitsNoLongerThanItsTimeout) {
  Pair p;
  CallHeader h;
  int64_t start = clock_ms();
  EXPECT_FALSE(p.server->next_call(&h, 300));
  int64_t took = clock_ms() - start;
  // The lower bound is 50 ms under the timeout to allow for coarse timers, and the upper one
  // leaves room for a busy machine.
  EXPECT_GE(took, 250);
  EXPECT_LT(took, 1800);
  // Nothing of a record had arrived, so the connection is still good.
  Bytes call = record(call_header(5).u32(0).u32(0).u32(0).u32(0).bytes);
  p.send(call);
  ASSERT_TRUE(p.server->next_call(&h, 2000));
  EXPECT_EQ(h.xid, 5u);
}

}  // namespace
