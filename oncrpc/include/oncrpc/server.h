// The server half of ONC RPC over TCP, for the simulator and test peers:
// a listener on loopback, one connection at a time, call records read as
// they arrive and replies written in one piece.
#pragma once

#include <cstdint>
#include <string>

#include "oncrpc/xdr.h"

namespace oncrpc {

struct CallHeader {
  uint32_t xid = 0;
  uint32_t program = 0;
  uint32_t version = 0;
  uint32_t procedure = 0;
};

// Accept-reply states (RFC 5531 accept_stat).
enum AcceptState : uint32_t {
  kAcceptSuccess = 0,
  kAcceptProgUnavailable = 1,
  kAcceptProgMismatch = 2,
  kAcceptProcUnavailable = 3,
  kAcceptGarbageArgs = 4,
  kAcceptSystemError = 5,
};

class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Listen on `address` (numeric, for example "127.0.0.1") and `port`
  // (0 picks a free one). Returns false on failure.
  bool open(const char* address, uint16_t port, int backlog = 16);
  uint16_t port() const { return port_; }
  // Wait up to timeoutMs (-1: no limit) for a connection. Returns the
  // connected socket, or -1 on time-out or error.
  intptr_t accept_one(int timeoutMs);
  void close();
  intptr_t handle() const { return fd_; }

 private:
  intptr_t fd_ = -1;
  uint16_t port_ = 0;
};

// One accepted connection.
class ServerConnection {
 public:
  explicit ServerConnection(intptr_t socket);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Read the next call record's header (RPC version 2, credentials and
  // verifier skipped). Afterwards args() decodes the arguments. Returns
  // false at end of connection or on a malformed record.
  bool next_call(CallHeader* header, int timeoutMs = -1);
  XdrStream* args();  // valid until the next next_call or reply
  // Read the rest of the current record into memory (at most maxBytes),
  // so that args() then decodes without waiting on the peer. False when
  // the record is longer, or the connection failed or timed out.
  bool take_args(size_t maxBytes);
  // Skip whatever is left of the current record.
  bool finish_call();

  // Reply to `xid` with SUCCESS and the encoded result, in one write.
  bool reply_success(uint32_t xid, XdrProc encodeResult, void* result);
  // Reply with another accept state (mismatch gets versions 1..1).
  bool reply_accept_error(uint32_t xid, AcceptState state);
  // Deny the call for its caller (MSG_DENIED, AUTH_ERROR with `why`,
  // RFC 5531 auth_stat: 5 is AUTH_TOOWEAK).
  bool reply_auth_error(uint32_t xid, uint32_t why);
  // The same in two steps: encode the reply (no I/O), then send it.
  bool encode_success(uint32_t xid, XdrProc encodeResult, void* result);
  bool encode_accept_error(uint32_t xid, AcceptState state);
  bool send_encoded();
  // Write raw bytes as they stand (for test peers that craft replies).
  bool send_raw(const void* bytes, size_t size);

  intptr_t handle() const { return fd_; }

 private:
  struct Impl;
  Impl* impl_;
  intptr_t fd_;
};

}  // namespace oncrpc
