// What became of a call that did not succeed, as the runtime saw it. The
// runtime never sends a request twice (start, stop and writes are not
// idempotent), so every failed call is final; what it means to the caller
// of the runtime is that caller's to say.
#pragma once

#include <cstdint>

#include "oncrpc/client.h"

namespace oncrpc {

enum class CallOutcome : int32_t {
  kSucceeded,     // the result record is decoded
  kTimedOut,      // the call's deadline passed
  kBroken,        // no handle, the connection closed or broke, or a local failure
  kRejected,      // the server refused the call at the RPC level
  kUnencodable,   // the arguments could not be encoded
  kUndecodable,   // the reply could not be decoded or broke a record invariant
  kRoomExceeded,  // the reply held more than the room its record routine gave
  kOutOfMemory,   // memory ran out encoding the request or decoding the reply
};

// The outcome of a call that returned `status` on `client` (whose last
// decode note tells the decode failures apart; null: no note). Unknown
// statuses are local failures (kBroken).
CallOutcome call_outcome(const Client* client, int32_t status);

}  // namespace oncrpc
