// The retry verdict: a request is never sent twice, so every failure gives
// up at once with the code that fits it.
#include "oncrpc/verdict.h"

namespace oncrpc {

namespace {

int32_t code_for(const Client* client, int32_t status) {
  switch (status) {
    case kCallCantEncodeArgs:
      return client_last_note(client) == kNoteNoMemory ? kCodeNoMemory : kCodeEncodeFailed;
    case kCallCantDecodeResult:
      switch (client_last_note(client)) {
        case kNoteRoomExceeded:
          return kCodeRoomExceeded;
        case kNoteNoMemory:
          return kCodeNoMemory;
        default:
          return kCodeDecodeFailed;
      }
    case kCallVersionMismatch:
    case kCallAuthError:
    case kCallProgUnavailable:
    case kCallProgVersionMismatch:
    case kCallProcUnavailable:
    case kCallGarbageArgs:
    case kCallSystemError:
      return kCodeServerRejected;
    default:
      // Time-outs, broken connections, a missing handle and anything
      // unknown: the caller may try the whole operation again.
      return kCodeRetry;
  }
}

}  // namespace

int32_t retry_verdict(Client* client, uint32_t /*procedure*/, int32_t status, int32_t* code,
                      int32_t codeSize) {
  if (status == kCallSuccess) return kVerdictCallAgain;
  if (code != nullptr && codeSize == static_cast<int32_t>(sizeof(int32_t))) {
    *code = code_for(client, status);
  }
  return kVerdictGiveUp;
}

}  // namespace oncrpc
