// The client against in-process loopback peers: a fake portmapper and
// scripted program servers that answer, stall, drip, misbehave or cut the
// connection.
#include "oncrpc/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oncrpc/big_endian.h"
#include "oncrpc/server.h"
#include "oncrpc/socket.h"
#include "oncrpc/verdict.h"
#include "peers.h"

using namespace oncrpc;
using namespace oncrpc_test;

namespace {

// Drives client_create, client_call and client_control against servers that run inside the test
// process. The fixture points the port look-up at its fake portmapper through ONCRPC_PMAP_PORT;
// create() registers a peer's port there and then builds a handle, which must find that port by
// asking. A test scripts its peer with a handler that receives the parsed call and either answers
// through ServerConnection or sends bytes assembled by hand. Several tests then call again on the
// same handle, which shows whether the stream is still in step or the handle now refuses with
// kCallCantSend.
constexpr uint32_t kProgram = 0x20000123;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kProcNull = 0;
constexpr uint32_t kProcEcho = 1;
constexpr uint32_t kProcFive = 2;
// Slack for a loaded machine (or Wine) on top of a deadline.
constexpr int64_t kSlackMs = 1500;

struct ClientDeleter {
  void operator()(Client* c) const { client_destroy(c); }
};
using ClientPtr = std::unique_ptr<Client, ClientDeleter>;

// Reads and writes nothing and reports success, so it serves for both empty arguments and empty
// results.
int xdr_void_item(XdrStream*, void*) { return 1; }
int xdr_word(XdrStream* xs, void* p) { return xdr_uint32(xs, static_cast<uint32_t*>(p)); }

// With data null, decoding allocates the bytes; whoever holds the blob then releases them with
// xdr_free or client_free_result.
struct Blob {
  char* data = nullptr;
  uint32_t length = 0;
  char tag[21] = {};
};

// One routine encodes, decodes and frees, as the stream's mode directs. The text is limited to
// 1048576 bytes, above the 200000 used here, and a failure there leaves the tag untouched.
int xdr_blob(XdrStream* xs, void* p) {
  Blob* b = static_cast<Blob*>(p);
  return xdr_counted_bytes(xs, &b->data, &b->length, 1u << 20) &&
         xdr_fixed_vector(xs, b->tag, sizeof b->tag, 1, &xdr_char_element);
}

Blob make_blob(const std::string& text) {
  Blob b;
  // The extra byte keeps the request above zero for an empty text, since malloc(0) may return
  // null. No terminator is written; length alone marks the end.
  b.data = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(b.data, text.data(), text.size());
  b.length = static_cast<uint32_t>(text.size());
  // The literal has exactly 21 characters, so the copy fills the tag and leaves out the
  // terminating NUL. Compare tags with memcmp, not as C strings.
  std::memcpy(b.tag, "twenty-one characters", sizeof b.tag);
  return b;
}

// Returns a copy, so the bytes outlive the local encode buffer. A failed encode is recorded with
// EXPECT, because ASSERT cannot be used in a function that returns a value.
Bytes encode(XdrProc proc, void* value) {
  XdrEncodeBuffer out;
  EXPECT_TRUE(proc(out.stream(), value));
  return Bytes(out.bytes(), out.bytes() + out.size());
}

std::string text_of(size_t n) {
  std::string s(n, ' ');
  // The letter moves on by 5 per character (31 mod 26), and i / 7 adds one more step every
  // seventh. Index 7 gives 218 mod 26 = 10, a 'k', where the plain product would give 'j'. This
  // stretches the repeat from 26 to 91 characters, so a block lost or shifted by a round size
  // shows up.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 31 + i / 7) % 26);
  return s;
}

// Echo (blob in, blob out), a void procedure 0 and procedure 2 answering 5.
bool standard_call(ServerConnection& conn, const CallHeader& call) {
  if (call.procedure == kProcNull) return conn.reply_success(call.xid, &xdr_void_item, nullptr);
  if (call.procedure == kProcFive) {
    uint32_t five = 5;
    return conn.reply_success(call.xid, &xdr_word, &five);
  }
  // A procedure outside the three gets an RPC-level error instead of a dropped connection, so the
  // caller can go on using its handle.
  if (call.procedure != kProcEcho) return conn.reply_accept_error(call.xid, kAcceptProcUnavailable);
  Blob b;
  bool ok = xdr_blob(conn.args(), &b) ? conn.reply_success(call.xid, &xdr_blob, &b)
                                      : conn.reply_accept_error(call.xid, kAcceptGarbageArgs);
  // Runs after a good and a failed decode alike, and only once the reply has been made, because
  // that reply is encoded from the blob.
  xdr_free(&xdr_blob, &b);
  return ok;
}

int64_t elapsed_since(int64_t start) { return clock_ms() - start; }

class ClientTest : public ::testing::Test {
 protected:
  // Must run before any create(), since the look-up port reaches the client only through the
  // environment. The fake portmapper is a member and so already has its port here.
  void SetUp() override {
    portText_ = std::to_string(pmap_.port());
    pmapEnv_.reset(new ScopedEnv("ONCRPC_PMAP_PORT", portText_.c_str()));
    timeoutEnv_.reset(new ScopedEnv("ONCRPC_CONNECT_TIMEOUT_MS", nullptr));
  }

  // Registers the port before creating the handle, because client_create looks it up. A failed
  // creation gives an empty pointer, which the failure tests compare with nullptr.
  ClientPtr create(uint16_t port, const char* host = "127.0.0.1") {
    pmap_.map(kProgram, kVersion, port);
    return ClientPtr(client_create(host, kProgram, kVersion, "tcp"));
  }

  // ASSERT_TRUE leaves only this helper when it fails, so the calling test records the failure and
  // carries on.
  static void set_timeout(Client* c, int32_t seconds, int32_t microseconds) {
    Timeout t{seconds, microseconds};
    ASSERT_TRUE(client_control(c, kControlSetTimeout, &t));
  }

  // Members are destroyed in reverse order: the environment overrides end before the port text and
  // the portmapper they refer to.
  FakePortmapper pmap_;
  std::string portText_;
  std::unique_ptr<ScopedEnv> pmapEnv_;
  std::unique_ptr<ScopedEnv> timeoutEnv_;
};

TEST_F(ClientTest, CallsRoundTripThroughThePortmapper) {
  // Declared before the server, so that the mutex and the list outlive the peer whose handler uses
  // them.
  std::mutex mutex;
  std::vector<CallHeader> seen;
  Peer server(serve([&](ServerConnection& conn, const CallHeader& call) {
    {
      // The handler runs on the peer's side while the test owns the list, so both take the lock to
      // touch it.
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(call);
    }
    return standard_call(conn, call);
  }));

  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    ClientPtr c = create(server.port(), host);
    ASSERT_TRUE(c);
    EXPECT_EQ(
        client_call(c.get(), kProcNull, &xdr_void_item, nullptr, &xdr_void_item, nullptr, 5, 0),
        kCallSuccess);

    // Larger than the record reader's buffer, so the reply streams through.
    for (size_t size : {size_t(5), size_t(200000)}) {
      Blob in = make_blob(text_of(size));
      // The null data pointer makes the decoder allocate room for the echoed text.
      Blob out;
      ASSERT_EQ(client_call(c.get(), kProcEcho, &xdr_blob, &in, &xdr_blob, &out, 5, 0),
                kCallSuccess);
      ASSERT_EQ(out.length, in.length);
      EXPECT_EQ(std::memcmp(out.data, in.data, in.length), 0);
      EXPECT_EQ(std::memcmp(out.tag, in.tag, sizeof in.tag), 0);
      // Freeing a result must also clear its pointer, so that the blob holds no dangling address
      // afterwards.
      EXPECT_NE(client_free_result(c.get(), &xdr_blob, &out), 0);
      EXPECT_EQ(out.data, nullptr);
      xdr_free(&xdr_blob, &in);
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(seen.size(), 6u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].program, kProgram);
    EXPECT_EQ(seen[i].version, kVersion);
    // Three calls per handle; the port look-up in between takes an xid.
    if (i > 0) {
      // If the first handle's calls carry xids x, x+1 and x+2, the second handle's look-up takes
      // x+3 and its first call, i = 3, carries x+4: a step of 2. The other steps are 1.
      EXPECT_EQ(seen[i].xid, seen[i - 1].xid + (i % 3 == 0 ? 2 : 1)) << i;
    }
  }
  EXPECT_EQ(seen[0].procedure, kProcNull);
  EXPECT_EQ(seen[1].procedure, kProcEcho);
}

struct StallCase {
  const char* name;
  CallHandler server;
  bool viaControl;  // handle timeout of 1 s, else the call's own 0.3 s
};

TEST_F(ClientTest, StallingServersTimeOutAtTheDeadline) {
  const StallCase cases[] = {
      {"never answers", [](ServerConnection&, const CallHeader&) { return true; }, true},
      {"drips a byte every 500 ms",
       [](ServerConnection& conn, const CallHeader& call) {
         uint32_t five = 5;
         Wire reply = accepted_reply(call.xid, kAcceptSuccess);
         reply.raw(encode(&xdr_word, &five));
         // The four bytes of the record mark alone take 1.5 s to arrive, past the 1 s limit. Each
         // byte is progress, so a limit restarted at every read would not end this call; only a
         // deadline for the whole call does.
         for (uint8_t b : record(reply.bytes)) {
           if (!conn.send_raw(&b, 1)) return false;
           std::this_thread::sleep_for(std::chrono::milliseconds(500));
         }
         return true;
       },
       true},
      {"never answers, per-call timeout", [](ServerConnection&, const CallHeader&) { return true; },
       false},
  };
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    Peer server(serve(c.server));
    ClientPtr client = create(server.port());
    ASSERT_TRUE(client);
    int64_t limit = 300;
    if (c.viaControl) {
      set_timeout(client.get(), 1, 0);
      Timeout got{0, 0};
      ASSERT_TRUE(client_control(client.get(), kControlGetTimeout, &got));
      EXPECT_EQ(got.seconds, 1);
      EXPECT_EQ(got.microseconds, 0);
      limit = 1000;
    }
    uint32_t result = 0;
    int64_t start = clock_ms();
    // With viaControl the call itself asks for 30 s yet must end after 1 s: a timeout set on the
    // handle takes precedence over the call's argument.
    EXPECT_EQ(client_call(client.get(), kProcFive, nullptr, nullptr, &xdr_word, &result,
                          c.viaControl ? 30 : 0, c.viaControl ? 0 : 300000),
              kCallTimedOut);
    int64_t took = elapsed_since(start);
    // For the 300 ms case the accepted span is 250 ms up to, but not including, 1800 ms.
    EXPECT_GE(took, limit - 50);
    EXPECT_LT(took, limit + kSlackMs);

    // A timed-out connection is never used again.
    start = clock_ms();
    EXPECT_EQ(client_call(client.get(), kProcFive, nullptr, nullptr, &xdr_word, &result, 5, 0),
              kCallCantSend);
    // The call was allowed 5 s, so ending within 100 ms shows that it is refused without waiting
    // on the network.
    EXPECT_LT(elapsed_since(start), 100);
  }
}

TEST_F(ClientTest, ReplyWithAnotherXidIsSkipped) {
  Peer server(serve([](ServerConnection& conn, const CallHeader& call) {
    if (call.procedure != kProcFive) return standard_call(conn, call);
    uint32_t stale = 111;
    uint32_t right = 222;
    // The subtraction is unsigned and may wrap for a small xid, which still gives a different xid.
    Wire staleReply = accepted_reply(call.xid - 7, kAcceptSuccess);
    // The word after the result means that skipping has to go to the end of the record; stopping
    // after a result-sized part would leave the stream out of step.
    staleReply.raw(encode(&xdr_word, &stale)).u32(0xDEADBEEF);  // extra bytes in its record
    Wire rightReply = accepted_reply(call.xid, kAcceptSuccess);
    rightReply.raw(encode(&xdr_word, &right));
    Wire both;
    // The 3-byte first fragment cuts through the xid word, so even the stale xid has to be joined
    // across fragments. Both records go out in one send, so the right reply may already be
    // buffered while the stale one is being skipped.
    both.raw(fragments(staleReply.bytes, {3, 9})).raw(record(rightReply.bytes));
    return conn.send_raw(both.bytes.data(), both.bytes.size());
  }));
  ClientPtr c = create(server.port());
  ASSERT_TRUE(c);
  uint32_t result = 0;
  ASSERT_EQ(client_call(c.get(), kProcFive, nullptr, nullptr, &xdr_word, &result, 5, 0),
            kCallSuccess);
  EXPECT_EQ(result, 222u);
  // Still in step with the stream.
  EXPECT_EQ(client_call(c.get(), kProcNull, nullptr, nullptr, nullptr, nullptr, 5, 0),
            kCallSuccess);
}

// What the server does with the first call; a second call, if the client
// still makes one, is answered normally.
using FirstAnswer = std::function<bool(ServerConnection&, uint32_t xid)>;

// Puts the handmade reply body in a single well-formed record, so that only the body's own words
// can be at fault. The body function is captured by value because the returned handler outlives
// this call.
FirstAnswer raw_reply(std::function<Wire(uint32_t xid)> body) {
  return [body](ServerConnection& conn, uint32_t xid) {
    Bytes r = record(body(xid).bytes);
    return conn.send_raw(r.data(), r.size());
  };
}

FirstAnswer accept_error(AcceptState state) {
  return
      [state](ServerConnection& conn, uint32_t xid) { return conn.reply_accept_error(xid, state); };
}

// Half of a good reply, then an orderly close or a reset.
FirstAnswer cut_reply(bool reset) {
  return [reset](ServerConnection& conn, uint32_t xid) {
    uint32_t five = 5;
    Wire reply = accepted_reply(xid, kAcceptSuccess);
    reply.raw(encode(&xdr_word, &five));
    Bytes r = record(reply.bytes);
    // The record mark still announces the full length, so the client goes on waiting for the
    // missing half.
    conn.send_raw(r.data(), r.size() / 2);
    // Gives the first half time to arrive, since a reset can discard data that is still in transit
    // or unread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (reset) {
      // This only prepares the socket: the reset goes out when the connection is closed, which is
      // why this branch returns false. The orderly branch shuts down just the sending side and
      // returns true.
      socket_set_reset_on_close(conn.handle());
      return false;
    }
    socket_shutdown_send(conn.handle());
    return true;
  };
}

// A fragment that claims 2 GiB and holds a little.
FirstAnswer huge_fragment(size_t bodyWords, bool close) {
  return [bodyWords, close](ServerConnection& conn, uint32_t xid) {
    Wire w;
    // The clear top bit says that more fragments follow; the other 31 bits give a length of
    // 2147483647 bytes.
    w.u32(0x7FFFFFFF);
    Wire body = accepted_reply(xid, kAcceptSuccess);
    // With 4 words, 16 bytes remain, and the reply header ends before its accept state. The
    // outcome then depends on the connection: closed gives kCallCantReceive, left open gives
    // kCallTimedOut.
    body.bytes.resize(bodyWords * 4);
    w.raw(body.bytes);
    if (!conn.send_raw(w.bytes.data(), w.bytes.size())) return false;
    if (close) socket_shutdown_send(conn.handle());
    return true;
  };
}

struct ReplyCase {
  const char* name;
  FirstAnswer answer;
  CallStatus expected;
  // Whether a second call on the same handle succeeds; otherwise it must return kCallCantSend.
  // Complete accepted replies, error states included, keep the handle usable, while denials,
  // undecodable replies and broken connections end it.
  bool usableAfter;
};

TEST_F(ClientTest, RepliesMapToCallStatuses) {
  // In the handmade bodies the second word is the message type (1 for a reply) and the third the
  // reply state (0 accepted, 1 denied). A denial goes on with its reason: 0 and the lowest and
  // highest RPC version, or 1 and an authentication status.
  const ReplyCase cases[] = {
      {"denied: RPC version mismatch",
       raw_reply([](uint32_t xid) { return Wire().u32(xid).u32(1).u32(1).u32(0).u32(2).u32(2); }),
       kCallVersionMismatch, false},
      {"denied: authentication error",
       raw_reply([](uint32_t xid) { return Wire().u32(xid).u32(1).u32(1).u32(1).u32(1); }),
       kCallAuthError, false},
      {"program unavailable", accept_error(kAcceptProgUnavailable), kCallProgUnavailable, true},
      {"program version mismatch", accept_error(kAcceptProgMismatch), kCallProgVersionMismatch,
       true},
      {"procedure unavailable", accept_error(kAcceptProcUnavailable), kCallProcUnavailable, true},
      {"garbage arguments", accept_error(kAcceptGarbageArgs), kCallGarbageArgs, true},
      {"system error", accept_error(kAcceptSystemError), kCallSystemError, true},
      {"unknown accept state", raw_reply([](uint32_t xid) { return accepted_reply(xid, 9); }),
       kCallCantDecodeResult, false},
      {"unknown reply state",
       raw_reply([](uint32_t xid) { return Wire().u32(xid).u32(1).u32(2).u32(0); }),
       kCallCantDecodeResult, false},
      {"a call where the reply should be", raw_reply([](uint32_t xid) {
         // Apart from the 0 that marks it as a call, this is a complete call header with the
         // expected xid, so the message type is the only reason to reject it.
         return Wire()
             .u32(xid)
             .u32(0)
             .u32(2)
             .u32(kProgram)
             .u32(kVersion)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0);
       }),
       kCallCantDecodeResult, false},
      {"verifier longer than 400 bytes", raw_reply([](uint32_t xid) {
         Wire w;
         // All 404 bytes are present and a good state and result follow, so nothing but the
         // verifier's length can make the decode fail.
         w.u32(xid).u32(1).u32(0).u32(0).u32(404).raw(Bytes(404, 0)).u32(0).u32(5);
         return w;
       }),
       kCallCantDecodeResult, false},
      {"verifier of 400 bytes is skipped", raw_reply([](uint32_t xid) {
         Wire w;
         // Exactly at the limit. The result 5 is found only if the decoder steps over the whole
         // verifier and reads the accept state right after it.
         w.u32(xid).u32(1).u32(0).u32(1).u32(400).raw(Bytes(400, 0xAA)).u32(0).u32(5);
         return w;
       }),
       kCallSuccess, true},
      {"record ends before the result",
       raw_reply([](uint32_t xid) { return accepted_reply(xid, kAcceptSuccess); }),
       kCallCantDecodeResult, false},
      {"closed mid-reply", cut_reply(false), kCallCantReceive, false},
      {"reset mid-reply", cut_reply(true), kCallCantReceive, false},
      {"2 GiB fragment cut short, then closed", huge_fragment(4, true), kCallCantReceive, false},
      {"2 GiB fragment cut short, left open", huge_fragment(4, false), kCallTimedOut, false},
  };
  for (const ReplyCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    // Fresh for each case and declared ahead of the peer that refers to it. Only the first call
    // gets the scripted answer.
    bool first = true;
    Peer server(serve([&](ServerConnection& conn, const CallHeader& call) {
      if (!first) return standard_call(conn, call);
      first = false;
      return rc.answer(conn, call.xid);
    }));
    ClientPtr c = create(server.port());
    ASSERT_TRUE(c);
    uint32_t result = 0;
    int64_t start = clock_ms();
    // The 1 s timeout is what ends the case of the unfinished fragment on an open connection; the
    // other cases should finish by themselves.
    EXPECT_EQ(client_call(c.get(), kProcFive, nullptr, nullptr, &xdr_word, &result, 1, 0),
              rc.expected);
    EXPECT_LT(elapsed_since(start), 1000 + kSlackMs);
    if (rc.expected == kCallSuccess) {
      EXPECT_EQ(result, 5u);
    }
    // Cleared so that a 5 seen below must come from the second call.
    result = 0;
    CallStatus again = client_call(c.get(), kProcFive, nullptr, nullptr, &xdr_word, &result, 5, 0);
    if (rc.usableAfter) {
      EXPECT_EQ(again, kCallSuccess);
      EXPECT_EQ(result, 5u);
    } else {
      EXPECT_EQ(again, kCallCantSend);
    }
  }
}

struct FragmentCase {
  const char* name;
  std::vector<size_t> sizes;  // fragment sizes; the rest goes in the last
  size_t textSize;
  size_t sendChunk;  // write the record in pieces of this size (0: at once)
};

TEST_F(ClientTest, RepliesSplitIntoFragmentsDecode) {
  std::vector<size_t> ones(300, 1);
  std::vector<size_t> mixed;
  // The sizes begin 0, 2, 3, 0, 5, 6, 0, 1, so empty fragments turn up at the start and between
  // filled ones, and have to be passed over without being taken for the end of the record.
  for (size_t i = 0; i < 60; ++i) mixed.push_back(i % 3 == 0 ? 0 : i % 7 + 1);
  std::vector<size_t> kilobytes(199, 1000);
  // Sending 3 bytes at a time is less than the 4-byte fragment header, so headers arrive in parts.
  // The kRest case puts all data in the first fragment and leaves the closing one empty.
  const FragmentCase cases[] = {
      {"one fragment", {}, 40, 0},
      {"1-byte fragments, headers split across reads", ones, 40, 3},
      {"mixed sizes with empty fragments", mixed, 40, 5},
      {"an empty last fragment", {kRest}, 40, 0},
      {"200 kB in 1000-byte fragments", kilobytes, 200000, 4096},
  };
  for (const FragmentCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    const std::string text = text_of(fc.textSize);
    Peer server(serve([&](ServerConnection& conn, const CallHeader& call) {
      if (call.procedure != kProcEcho) return standard_call(conn, call);
      conn.finish_call();
      Blob b = make_blob(text);
      Wire reply = accepted_reply(call.xid, kAcceptSuccess);
      reply.raw(encode(&xdr_blob, &b));
      xdr_free(&xdr_blob, &b);
      Bytes wire = fragments(reply.bytes, fc.sizes);
      // A chunk of 0 becomes the whole size, so the loop below sends once; otherwise its last
      // piece is whatever remains.
      size_t chunk = fc.sendChunk == 0 ? wire.size() : fc.sendChunk;
      for (size_t pos = 0; pos < wire.size(); pos += chunk) {
        size_t n = wire.size() - pos < chunk ? wire.size() - pos : chunk;
        if (!conn.send_raw(wire.data() + pos, n)) return false;
        // TCP may merge writes that follow each other closely; the pause helps the pieces arrive
        // apart. The large case does without it.
        if (fc.sendChunk != 0 && fc.textSize < 1000) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      return true;
    }));
    ClientPtr c = create(server.port());
    ASSERT_TRUE(c);
    // The argument differs from the expected text, so the comparison below can only pass on bytes
    // taken from the reply.
    Blob in = make_blob("ignored");
    Blob out;
    ASSERT_EQ(client_call(c.get(), kProcEcho, &xdr_blob, &in, &xdr_blob, &out, 10, 0),
              kCallSuccess);
    ASSERT_EQ(out.length, text.size());
    EXPECT_EQ(std::string(out.data, out.length), text);
    EXPECT_EQ(std::memcmp(out.tag, "twenty-one characters", sizeof out.tag), 0);
    client_free_result(c.get(), &xdr_blob, &out);
    xdr_free(&xdr_blob, &in);
    // Succeeds only if the previous record was consumed to its end, including a last fragment that
    // holds no data.
    EXPECT_EQ(client_call(c.get(), kProcFive, nullptr, nullptr, nullptr, nullptr, 5, 0),
              kCallSuccess);
  }
}

// A record routine that wants 8 contiguous bytes asks refill for more
// while some are still unread.
int xdr_contiguous_pair(XdrStream* xs, void* p) {
  // Asks again as long as fewer than 8 bytes lie together, so one refill need not deliver them
  // all. The cursor is read afresh afterwards, because a refill can change where the unread bytes
  // lie.
  while (xs->end - xs->cur < 8) {
    if (!xs->refill(xs, 8)) return 0;
  }
  uint32_t* pair = static_cast<uint32_t*>(p);
  for (int i = 0; i < 2; ++i) pair[i] = load_be32(xs->cur + 4 * i);
  // Moving the cursor is what consumes the bytes; the loads above only look at them.
  xs->cur += 8;
  return 1;
}

TEST_F(ClientTest, RefillWithBytesUnreadJoinsFragments) {
  Peer server(serve([](ServerConnection& conn, const CallHeader& call) {
    Wire reply = accepted_reply(call.xid, kAcceptSuccess);
    reply.u32(0x01020304).u32(0x05060708);
    // All but one byte go in 1-byte fragments and the last byte forms the final one, so the 8
    // result bytes are spread over 8 fragments with a header before each.
    Bytes wire = fragments(reply.bytes, std::vector<size_t>(reply.bytes.size() - 1, 1));
    for (size_t pos = 0; pos < wire.size(); pos += 2) {
      if (!conn.send_raw(wire.data() + pos, wire.size() - pos < 2 ? 1 : 2)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }));
  ClientPtr c = create(server.port());
  ASSERT_TRUE(c);
  uint32_t pair[2] = {0, 0};
  ASSERT_EQ(client_call(c.get(), kProcFive, nullptr, nullptr, &xdr_contiguous_pair, pair, 5, 0),
            kCallSuccess);
  EXPECT_EQ(pair[0], 0x01020304u);
  EXPECT_EQ(pair[1], 0x05060708u);
}

TEST_F(ClientTest, HugeFragmentIsDecodedAsItArrives) {
  // The whole reply sits at the front of a fragment that claims 2 GiB:
  // the call succeeds at once; the next call must first skip the rest of
  // that fragment, which never comes, and so times out.
  Peer server(serve([](ServerConnection& conn, const CallHeader& call) {
    uint32_t value = 77;
    Wire w;
    w.u32(0x7FFFFFFF)
        .raw(accepted_reply(call.xid, kAcceptSuccess).bytes)
        .raw(encode(&xdr_word, &value));
    return conn.send_raw(w.bytes.data(), w.bytes.size());
  }));
  ClientPtr c = create(server.port());
  ASSERT_TRUE(c);
  uint32_t result = 0;
  int64_t start = clock_ms();
  ASSERT_EQ(client_call(c.get(), kProcFive, nullptr, nullptr, &xdr_word, &result, 5, 0),
            kCallSuccess);
  EXPECT_EQ(result, 77u);
  // Well below the 5 s allowed: the decoder must not wait for the claimed length to arrive.
  EXPECT_LT(elapsed_since(start), 1000);
  set_timeout(c.get(), 1, 0);
  start = clock_ms();
  // The 1 s set on the handle applies here, not the 5 s passed. A further answer from the server
  // would not help, as its bytes count as part of the unfinished fragment.
  EXPECT_EQ(client_call(c.get(), kProcFive, nullptr, nullptr, &xdr_word, &result, 5, 0),
            kCallTimedOut);
  EXPECT_LT(elapsed_since(start), 1000 + kSlackMs);
}

// A result routine that refuses a text longer than its room of 8 bytes.
int xdr_room8(XdrStream* xs, void* p) {
  char* room = static_cast<char*>(p);
  uint32_t n = 0;
  if (!xdr_uint32(xs, &n)) return 0;
  if (n > 8) {
    // Set before failing, because the return value alone cannot tell a text that is too long from
    // a broken record.
    xs->note = kNoteRoomExceeded;
    return 0;
  }
  // Skips the fill up to a multiple of four: n = 6 skips 2 bytes, and n = 8 skips none because the
  // outer remainder turns 4 into 0.
  return xdr_get_bytes(xs, room, n) && xdr_skip_bytes(xs, (4 - n % 4) % 4);
}

TEST_F(ClientTest, DecodeFailureNoteReachesTheOutcome) {
  // Procedure 1 answers a text of 25 bytes; procedure 3 a length of 6
  // with the record ending before the bytes.
  Peer server(serve([](ServerConnection& conn, const CallHeader& call) {
    Wire reply = accepted_reply(call.xid, kAcceptSuccess);
    if (call.procedure == 1) {
      // The literal's 28 bytes are 25 of text and three dots that serve as fill. The record is
      // well formed, so only the caller's room is at fault.
      reply.u32(25).raw("far more than eight bytes...", 28);
    } else {
      // A length of 6 passes the room check, so the failure comes from fetching the missing bytes
      // and no note is set.
      reply.u32(6);
    }
    Bytes r = record(reply.bytes);
    return conn.send_raw(r.data(), r.size());
  }));
  struct {
    uint32_t procedure;
    uint32_t note;
    CallOutcome outcome;
  } const cases[] = {{1, kNoteRoomExceeded, CallOutcome::kRoomExceeded},
                     {3, kNoteNone, CallOutcome::kUndecodable}};
  for (const auto& dc : cases) {
    SCOPED_TRACE(dc.procedure);
    ClientPtr c = create(server.port());
    ASSERT_TRUE(c);
    char room[8];
    CallStatus status =
        client_call(c.get(), dc.procedure, nullptr, nullptr, &xdr_room8, room, 2, 0);
    // Both cases share this status; the note kept on the handle is what lets call_outcome tell
    // them apart.
    EXPECT_EQ(status, kCallCantDecodeResult);
    EXPECT_EQ(client_last_note(c.get()), dc.note);
    EXPECT_EQ(call_outcome(c.get(), status), dc.outcome);
  }
}

TEST_F(ClientTest, ArgumentsThatCannotBeEncodedAreNotSent) {
  // Atomic because the handler counts on the peer's side while the test reads the total.
  std::atomic<int> calls{0};
  Peer server(serve([&](ServerConnection& conn, const CallHeader& call) {
    ++calls;
    return standard_call(conn, call);
  }));
  ClientPtr c = create(server.port());
  ASSERT_TRUE(c);
  XdrProc refuse = [](XdrStream*, void*) { return 0; };
  EXPECT_EQ(client_call(c.get(), kProcEcho, refuse, nullptr, nullptr, nullptr, 5, 0),
            kCallCantEncodeArgs);
  EXPECT_EQ(client_call(c.get(), kProcNull, nullptr, nullptr, nullptr, nullptr, 5, 0),
            kCallSuccess);
  // Only the second call reached the server: a failed encode sends no request and leaves the
  // handle usable.
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(client_call(nullptr, kProcNull, nullptr, nullptr, nullptr, nullptr, 5, 0), kCallFailed);
}

struct CreateCase {
  const char* name;
  // A function rather than a number, so that a case's port is chosen when its turn comes, just
  // before it is used.
  std::function<uint16_t()> mappedPort;  // 0: leave unregistered
  const char* transport;
};

// Procedure 3 answers its word times ten; every request is counted.
struct TimesTen {
  std::atomic<int> requests{0};
  CallHandler handler() {
    return [this](ServerConnection& conn, const CallHeader& call) {
      ++requests;
      uint32_t word = 0;
      if (call.procedure != 3 || !xdr_uint32(conn.args(), &word))
        return conn.reply_accept_error(call.xid, kAcceptProcUnavailable);
      uint32_t answer = word * 10;
      return conn.reply_success(call.xid, &xdr_word, &answer);
    };
  }
};

uint32_t times_ten(Client* c, uint32_t word) {
  uint32_t answer = 0;
  EXPECT_EQ(client_call(c, 3, &xdr_word, &word, &xdr_word, &answer, 5, 0), kCallSuccess) << word;
  return answer;
}

TEST_F(ClientTest, RequestsSentAheadAreClaimedByTheirCalls) {
  TimesTen program;
  Peer server(serve(program.handler()));
  ClientPtr c = create(server.port());
  ASSERT_TRUE(c);
  uint32_t words[] = {1, 2, 3};
  AheadCall ahead[3];
  for (int i = 0; i < 3; ++i) ahead[i] = {3, &xdr_word, &words[i]};
  ASSERT_TRUE(client_send_ahead(c.get(), ahead, 3, clock_ms() + 5000));
  EXPECT_EQ(times_ten(c.get(), 1), 10u);
  EXPECT_EQ(times_ten(c.get(), 2), 20u);
  EXPECT_EQ(times_ten(c.get(), 3), 30u);
  EXPECT_EQ(program.requests.load(), 3);  // each went out once, ahead

  // A call that differs from the next one ahead sends its own request and
  // drops the rest; their replies are skipped.
  ASSERT_TRUE(client_send_ahead(c.get(), ahead, 2, clock_ms() + 5000));
  EXPECT_EQ(times_ten(c.get(), 3), 30u);
  EXPECT_EQ(times_ten(c.get(), 2), 20u);
  EXPECT_EQ(times_ten(c.get(), 1), 10u);
  EXPECT_EQ(program.requests.load(), 3 + 2 + 3);

  // More than 16: nothing is sent, as the count of requests shows.
  std::vector<AheadCall> many(17, ahead[0]);
  EXPECT_FALSE(client_send_ahead(c.get(), many.data(), many.size(), clock_ms() + 5000));
  uint32_t unknown = 0;
  EXPECT_EQ(client_call(c.get(), 9, &xdr_word, &unknown, &xdr_word, &unknown, 0, 300000),
            kCallProcUnavailable);
  EXPECT_EQ(program.requests.load(), 9);
}

// Creates that keep ports ask the portmapper once; a kept port that
// refuses is looked up again at once, and a failed call lets it go.
TEST_F(ClientTest, KeptPortsSpareTheLookUp) {
  TimesTen program;
  auto server = std::make_unique<Peer>(serve(program.handler()));
  pmap_.map(kProgram, kVersion, server->port());
  CreateOptions keep;
  keep.keepPortMs = 60000;
  auto make = [&](const CreateOptions& options) {
    return ClientPtr(client_create_with("127.0.0.1", kProgram, kVersion, "tcp", options, nullptr));
  };
  const int start = pmap_.lookups();
  for (int i = 0; i < 3; ++i) {
    ClientPtr c = make(keep);
    ASSERT_TRUE(c);
    EXPECT_EQ(times_ten(c.get(), 4), 40u);
  }
  EXPECT_EQ(pmap_.lookups() - start, 1);
  ASSERT_TRUE(make(CreateOptions{}));  // not kept: asks
  EXPECT_EQ(pmap_.lookups() - start, 2);

  // The server moved: the kept port refuses, and the create finds the new.
  server.reset();
  Peer moved(serve(program.handler()));
  pmap_.map(kProgram, kVersion, moved.port());
  {
    ClientPtr c = make(keep);
    ASSERT_TRUE(c);
    EXPECT_EQ(times_ten(c.get(), 5), 50u);
    EXPECT_EQ(pmap_.lookups() - start, 3);
    // A call that fails lets the port go: the next create asks again.
    uint32_t word = 0;
    EXPECT_EQ(client_call(c.get(), 9, &xdr_word, &word, &xdr_word, &word, 5, 0),
              kCallProcUnavailable);
  }
  // It asks, and keeps the answer a millisecond: the next create, once
  // that has passed, asks again.
  keep.keepPortMs = 1;
  ASSERT_TRUE(make(keep));
  EXPECT_EQ(pmap_.lookups() - start, 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(make(keep));
  EXPECT_EQ(pmap_.lookups() - start, 5);
}

TEST_F(ClientTest, CreateFailsFastWhenThereIsNothingToReach) {
  Peer server(serve(&standard_call));
  // In the last case the server is running and registered, which leaves the transport name as the
  // only cause of failure.
  const CreateCase cases[] = {
      {"program not registered", [] { return uint16_t(0); }, "tcp"},
      {"nothing listens on the mapped port", [] { return closed_port(); }, "tcp"},
      {"not tcp", [&] { return server.port(); }, "udp"},
  };
  for (const CreateCase& cc : cases) {
    SCOPED_TRACE(cc.name);
    // Each case gets its own portmapper, so no registration from an earlier case can answer. The
    // override lasts for this iteration only, and the create() after the loop uses the fixture's
    // portmapper again.
    FakePortmapper pmap;
    std::string port = std::to_string(pmap.port());
    ScopedEnv env("ONCRPC_PMAP_PORT", port.c_str());
    uint16_t mapped = cc.mappedPort();
    if (mapped != 0) pmap.map(kProgram, kVersion, mapped);
    int64_t start = clock_ms();
    ClientPtr c(client_create("127.0.0.1", kProgram, kVersion, cc.transport));
    EXPECT_EQ(c, nullptr);
    EXPECT_LT(elapsed_since(start), kSlackMs);
  }
  // The same program is reachable once mapped.
  ClientPtr c = create(server.port());
  EXPECT_NE(c, nullptr);
}

TEST_F(ClientTest, CreateIsBoundedByTheConnectTimeout) {
  ScopedEnv timeout("ONCRPC_CONNECT_TIMEOUT_MS", "1000");
  ASSERT_EQ(create_timeout_ms(), 1000);

  // A portmapper that reads the look-up and never answers.
  {
    Peer server(serve(&standard_call));
    pmap_.set_silent(true);
    int64_t start = clock_ms();
    EXPECT_EQ(create(server.port()), nullptr);
    int64_t took = elapsed_since(start);
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 1000 + kSlackMs);
    // Shows that the time was spent waiting for the look-up's answer, not on failing to reach the
    // portmapper.
    EXPECT_GE(pmap_.lookups(), 1);
    // The second half needs look-ups to be answered again, so that its time goes into connecting.
    pmap_.set_silent(false);
  }

  // A program listener that never accepts, its backlog full: the
  // handshake of one more connection never completes.
  Peer stuck(
      [](Peer& self) {
        while (!self.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      },
      1);
  std::vector<intptr_t> fillers;
  // How many connections a system queues beyond the requested backlog varies, so this connects
  // until one attempt fails within 300 ms, and gives up after 64.
  for (int i = 0; i < 64; ++i) {
    intptr_t s = socket_connect("127.0.0.1", stuck.port(), deadline_after(300));
    if (s < 0) break;
    fillers.push_back(s);
  }
  // With room left in the queue, the create() below could connect and would say nothing about the
  // timeout.
  ASSERT_LT(fillers.size(), 64u) << "the backlog never filled";
  // Measured from here, so the time spent filling the backlog does not count.
  int64_t start = clock_ms();
  EXPECT_EQ(create(stuck.port()), nullptr);
  int64_t took = elapsed_since(start);
  EXPECT_GE(took, 950);
  EXPECT_LT(took, 1000 + kSlackMs);
  for (intptr_t s : fillers) socket_close(s);
}

}  // namespace
