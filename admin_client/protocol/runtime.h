// What the library uses of the RPC runtime and its support library.
#pragma once

#include "oncrpc/client.h"
#include "oncrpc/verdict.h"
#include "oncrpc/xdr.h"

namespace talvane::rpc {

using oncrpc::CallStatus;
using oncrpc::Client;
using oncrpc::Timeout;
using oncrpc::XdrProc;

inline int layer_init(int flags) { return oncrpc::layer_init(flags); }
inline void layer_exit() { oncrpc::layer_exit(); }

// The returned client belongs to the caller, who gives it back through destroy_client.
inline Client* create_client(const char* host, uint32_t program, uint32_t version,
                             const char* transport) {
  return oncrpc::client_create(host, program, version, transport);
}
inline void destroy_client(Client* client) { oncrpc::client_destroy(client); }
// Uses the runtime's general control call with the set-timeout request. The Timeout travels by
// address, so it must be a live object while the call runs.
inline void control_timeout(Client* client, Timeout* timeout) {
  oncrpc::client_control(client, oncrpc::kControlSetTimeout, timeout);
}
inline bool broken(const Client* client) { return oncrpc::client_broken(client); }
// Forwards the procedure and status of a call with the client it was made on. The caller supplies
// the code array and states its capacity in codeSize, which goes through unchanged.
inline int32_t retry_verdict(Client* client, uint32_t procedure, int32_t status, int32_t* code,
                             int32_t codeSize) {
  return oncrpc::retry_verdict(client, procedure, status, code, codeSize);
}
// A value to compare retry_verdict's result with, taken from the runtime so that the two cannot
// drift apart.
constexpr int32_t kGiveUp = oncrpc::kVerdictGiveUp;
using oncrpc::kCodeDecodeFailed;
using oncrpc::kCodeEncodeFailed;
using oncrpc::kCodeNoMemory;
using oncrpc::kCodeRetry;
using oncrpc::kCodeRoomExceeded;
using oncrpc::kCodeServerRejected;

}  // namespace talvane::rpc
