// The retry verdict: every failure gives up at once with its code.
#include "oncrpc/verdict.h"

#include <gtest/gtest.h>

using namespace oncrpc;

namespace {

TEST(RetryVerdict, EveryFailureGivesUpWithItsCode) {
  const struct {
    int32_t status;
    int32_t code;
  } cases[] = {
      {kCallCantEncodeArgs, kCodeEncodeFailed},
      {kCallCantDecodeResult, kCodeDecodeFailed},  // no handle, so no note
      {kCallCantSend, kCodeRetry},
      {kCallCantReceive, kCodeRetry},
      {kCallTimedOut, kCodeRetry},
      {kCallFailed, kCodeRetry},
      {kCallVersionMismatch, kCodeServerRejected},
      {kCallAuthError, kCodeServerRejected},
      {kCallProgUnavailable, kCodeServerRejected},
      {kCallProgVersionMismatch, kCodeServerRejected},
      {kCallProcUnavailable, kCodeServerRejected},
      {kCallGarbageArgs, kCodeServerRejected},
      {kCallSystemError, kCodeServerRejected},
      {13, kCodeRetry},  // unknown statuses are local failures
      {-5, kCodeRetry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    int32_t code = 12345;
    EXPECT_EQ(retry_verdict(nullptr, 4, c.status, &code, 4), kVerdictGiveUp);
    EXPECT_EQ(code, c.code);
  }
}

TEST(RetryVerdict, NothingIsWrittenWithoutFourBytesOfRoom) {
  for (int32_t size : {0, 2, 8, -4}) {
    SCOPED_TRACE(size);
    int32_t code[2] = {111, 222};
    EXPECT_EQ(retry_verdict(nullptr, 4, kCallTimedOut, code, size), kVerdictGiveUp);
    EXPECT_EQ(code[0], 111);
    EXPECT_EQ(code[1], 222);
  }
  EXPECT_EQ(retry_verdict(nullptr, 4, kCallTimedOut, nullptr, 4), kVerdictGiveUp);
}

TEST(RetryVerdict, SuccessLeavesTheCodeAlone) {
  int32_t code = 777;
  EXPECT_EQ(retry_verdict(nullptr, 4, kCallSuccess, &code, 4), kVerdictCallAgain);
  EXPECT_EQ(code, 777);
}

}  // namespace
