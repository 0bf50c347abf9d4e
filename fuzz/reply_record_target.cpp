// Whole reply records through the client's receive path: record marking
// (fragments of any length), the reply header, rejections, records of
// other xids, and then one reply shape's result into guarded caller
// buffers. Input: one byte choosing the shape, five bytes of caller
// setup, then the byte stream the server sends. The stream's first word
// after the first record mark is combined with the call's xid, so a zero
// there answers the call.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client_internal.h"
#include "oncrpc/socket.h"
#include "reply_shapes.h"

namespace {

constexpr uint32_t kProgram = 300364;

// The xid the next call will carry: xids increase by one per call, so one
// probe call whose request is read back gives them all.
uint32_t next_xid = 0;

void learn_xid() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
  oncrpc::Client* c = oncrpc::client_from_socket(pair[0], kProgram, 1);
  oncrpc::client_call_until(c, 0, nullptr, nullptr, nullptr, nullptr, oncrpc::clock_ms() + 20);
  uint8_t call[8];
  if (read(pair[1], call, sizeof call) != static_cast<ssize_t>(sizeof call)) std::abort();
  next_xid =
      (uint32_t{call[4]} << 24 | uint32_t{call[5]} << 16 | uint32_t{call[6]} << 8 | call[7]) + 1;
  oncrpc::client_destroy(c);
  close(pair[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (next_xid == 0) learn_xid();
  if (size < 1 + fuzzing::kSetupBytes) return 0;
  size_t count = 0;
  const fuzzing::Shape* all = fuzzing::shapes(&count);
  const fuzzing::Shape& shape = all[data[0] % count];
  const fuzzing::CallerSetup setup = fuzzing::setup_from(data + 1);
  std::vector<uint8_t> stream(data + 1 + fuzzing::kSetupBytes, data + size);
  const uint32_t xid = next_xid;
  for (size_t i = 0; i < 4 && 4 + i < stream.size(); ++i)
    stream[4 + i] ^= static_cast<uint8_t>(xid >> (24 - 8 * i));

  shape.run(setup, [&](oncrpc::XdrProc routine, void* record) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
    // The whole stream waits in the socket, then the server stops sending.
    size_t sent = 0;
    while (sent < stream.size()) {
      ssize_t n = write(pair[1], stream.data() + sent, stream.size() - sent);
      if (n <= 0) std::abort();
      sent += static_cast<size_t>(n);
    }
    shutdown(pair[1], SHUT_WR);
    oncrpc::Client* c = oncrpc::client_from_socket(pair[0], kProgram, 1);
    oncrpc::CallStatus status = oncrpc::client_call_until(c, 11, nullptr, nullptr, routine, record,
                                                          oncrpc::clock_ms() + 1000);
    ++next_xid;
    oncrpc::client_destroy(c);
    close(pair[1]);
    return status == oncrpc::kCallSuccess;
  });
  return 0;
}
