// The outcome of a failed call: what the runtime saw, by call status.
#include "oncrpc/verdict.h"

#include <gtest/gtest.h>

using namespace oncrpc;

namespace {

TEST(CallOutcome, EveryStatusHasItsOutcome) {
  const struct {
    int32_t status;
    CallOutcome outcome;
  } cases[] = {
      {kCallSuccess, CallOutcome::kSucceeded},
      {kCallCantEncodeArgs, CallOutcome::kUnencodable},
      {kCallCantDecodeResult, CallOutcome::kUndecodable},  // no handle, so no note
      {kCallCantSend, CallOutcome::kBroken},
      {kCallCantReceive, CallOutcome::kBroken},
      {kCallTimedOut, CallOutcome::kTimedOut},
      {kCallFailed, CallOutcome::kBroken},
      {kCallVersionMismatch, CallOutcome::kRejected},
      {kCallAuthError, CallOutcome::kRejected},
      {kCallProgUnavailable, CallOutcome::kRejected},
      {kCallProgVersionMismatch, CallOutcome::kRejected},
      {kCallProcUnavailable, CallOutcome::kRejected},
      {kCallGarbageArgs, CallOutcome::kRejected},
      {kCallSystemError, CallOutcome::kRejected},
      {13, CallOutcome::kBroken},  // unknown statuses are local failures
      {-5, CallOutcome::kBroken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(call_outcome(nullptr, c.status), c.outcome);
  }
}

}  // namespace
