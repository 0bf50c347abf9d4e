// The outcome of a failed call, from its status and the handle's last note.
#include "oncrpc/verdict.h"

namespace oncrpc {

// Turns a call's status into a CallOutcome and asks the client's last note only where the status
// alone leaves the reason open: arguments that would not encode and results that would not decode.
CallOutcome call_outcome(const Client* client, int32_t status) {
  switch (status) {
    case kCallSuccess:
      return CallOutcome::kSucceeded;
    case kCallTimedOut:
      return CallOutcome::kTimedOut;
    case kCallCantEncodeArgs:
      return client_last_note(client) == kNoteNoMemory ? CallOutcome::kOutOfMemory
                                                       : CallOutcome::kUnencodable;
    case kCallCantDecodeResult:
      // kNoteRoomExceeded has its own outcome only on this side; for arguments it comes out as
      // kUnencodable.
      switch (client_last_note(client)) {
        case kNoteRoomExceeded:
          return CallOutcome::kRoomExceeded;
        case kNoteNoMemory:
          return CallOutcome::kOutOfMemory;
        default:
          return CallOutcome::kUndecodable;
      }
    case kCallVersionMismatch:
    case kCallAuthError:
    case kCallProgUnavailable:
    case kCallProgVersionMismatch:
    case kCallProcUnavailable:
    case kCallGarbageArgs:
    case kCallSystemError:
      return CallOutcome::kRejected;
    // A status with no case above ends here, also one added to the protocol codes later.
    default:
      return CallOutcome::kBroken;
  }
}

}  // namespace oncrpc
