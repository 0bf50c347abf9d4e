// The retry verdict of the RPC support library. A request is never sent
// twice: start, stop and writes are not idempotent, so every nonzero call
// status gives up at once with a result code for the caller.
#pragma once

#include <cstdint>

#include "oncrpc/client.h"

namespace oncrpc {

enum : int32_t {
  kVerdictGiveUp = -1,
  kVerdictCallAgain = 0,
};

// Result codes the verdict hands back (the admin program's own numbering).
enum : int32_t {
  kCodeRetry = -180,           // time-out or broken connection: the caller may retry
  kCodeServerRejected = -128,  // RPC-level rejection by the server
  kCodeEncodeFailed = -120,    // the arguments could not be encoded
  kCodeDecodeFailed = -121,    // the reply could not be decoded
  kCodeRoomExceeded = -147,    // the reply held more than the caller's room
  kCodeNoMemory = -116,        // memory ran out encoding the request or decoding the reply
};

// Fills *code (codeSize must be 4) and returns kVerdictGiveUp, or returns
// kVerdictCallAgain. Status 0 is no failure and calls again.
int32_t retry_verdict(Client* client, uint32_t procedure, int32_t status, int32_t* code,
                      int32_t codeSize);

}  // namespace oncrpc
