// The frame: counting failed opens, the null server line, credentials on
// the wire, long timeouts set back, the mutex released on every way out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "caller_wire.h"
#include "core/call.h"
#include "core/client_state.h"
#include "fake_server.h"
#include "oncrpc/server.h"
#include "platform/platform.h"
#include "protocol/call_step.h"
#include "protocol/common_records.h"
#include "talvane_admin.h"

using namespace testsupport;

namespace {

// Returns the export's code and drops the version, since the tests here look only at how the frame
// ends. The export sends no credentials, so the names of the thread play no part in it.
int32_t version_of(const char* server) {
  int32_t version = 0;
  return GetRemoteTskServerRPCServerVersion(server, 0, &version);
}

// Clears a failure count left by an earlier test with one successful open.
void reset_failure_count() {
  FakeServer fake;
  PmapOverride override(fake.port());
  fake.reply(talvane::kProcServerVersion, words({1, 2}));
  ASSERT_EQ(version_of("127.0.0.1"), 0);
}

// The count is one for all servers: one failure on the first name and four on the second make five
// times -180, the sixth failure gives -110 and clears the count, and the seventh leaves it at 1.
TEST(Frame, FailedOpensCountToSixAcrossServers) {
  reset_failure_count();
  PmapOverride override(closed_port());
  EXPECT_EQ(version_of("127.0.0.1"), -180);                                   // one server...
  for (int i = 0; i < 4; ++i) EXPECT_EQ(version_of("localhost"), -180) << i;  // ...then another
  EXPECT_EQ(version_of("127.0.0.1"), -110);
  EXPECT_EQ(version_of("127.0.0.1"), -180);  // the count starts again
  EXPECT_EQ(talvane::testing::open_failures(), 1);
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
}

TEST(Frame, SuccessfulOpenResetsTheCount) {
  reset_failure_count();
  {
    // The inner scope ends this override before reset_failure_count() installs its own. Had the
    // success not cleared the four failures, the second failure below would be the sixth and give
    // -110 too early.
    PmapOverride override(closed_port());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(version_of("127.0.0.1"), -180);
  }
  reset_failure_count();
  EXPECT_EQ(talvane::testing::open_failures(), 0);
  PmapOverride override(closed_port());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(version_of("127.0.0.1"), -180) << i;
  EXPECT_EQ(version_of("127.0.0.1"), -110);
}

TEST(Frame, NullServerWritesOneLine) {
  // A null server counts on the same path as a failed open, so the count is cleared first to keep
  // -180 from turning into -110.
  reset_failure_count();
  ::testing::internal::CaptureStderr();
  int32_t code = version_of(nullptr);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, -180);
  EXPECT_EQ(err, "talvane_admin_open_transport(): servername (nil)!\n");
}

// A credential call through the frame, as every credential export makes it.
int32_t start_call(const char* server, int32_t option, const talvane::FrameVariant& variant) {
  // The lambda runs inside the frame, which supplies the caller's credentials through the context;
  // the status the lambda returns becomes the result of run_frame() unless the frame fails first.
  return talvane::run_frame(server, variant, [&](const talvane::CallContext& c) {
    talvane::ValueRequest request{};
    request.credentials = c.caller();
    request.value = option;
    return talvane::call_for_status<talvane::xdr_ValueRequest>(talvane::kProcStartTalvane,
                                                               &request);
  });
}

// Kept at namespace scope because the observer is a plain function and can capture nothing.
int32_t seen_timeout = 0;
void observe_timeout(uint32_t, const oncrpc::Timeout& t) { seen_timeout = t.seconds; }

TEST(Frame, CredentialsLengthsFirstAndLongTimeoutSetBack) {
  FakeServer fake;
  PmapOverride override(fake.port());
  fake.reply(talvane::kProcStartTalvane, words({static_cast<uint32_t>(-122)}));
  talvane::testing::set_call_observer(observe_timeout);
  // The variant asks for credentials and a time-out of 3600 seconds. The observer sees that value
  // during the call, and the stored one must be back at 60 seconds afterwards, although the server
  // answered with a failure code.
  EXPECT_EQ(start_call("127.0.0.1", -1, {true, 3600, false, 0}), -122);
  talvane::testing::set_call_observer(nullptr);

  EXPECT_EQ(seen_timeout, 3600);
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  EXPECT_EQ(talvane::testing::call_timeout().microseconds, 0);
  ASSERT_EQ(fake.calls().size(), 1u);
  CallerWire w = caller_wire();
  // On the wire both lengths come before the credential texts, and the option follows last, with
  // -1 as the word 0xFFFFFFFF.
  Bytes expected = w.lengths + w.body + words({0xFFFFFFFFu});
  EXPECT_EQ(hex(fake.calls()[0].args), hex(expected));
}

// Runs `body` on a fresh thread whose identity cache holds the given names.
template <class Body>
void with_names(const char* domain, const char* user, Body body) {
  // The name slots belong to a thread, so a new one keeps these names away from other tests. The
  // copies come from malloc because the cache frees what its slots hold. The join lets `body` use
  // the caller's locals by reference.
  std::thread([&] {
    auto copy = [](const char* s) {
      char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
      std::strcpy(p, s);
      return p;
    };
    talvane::platform::set_domain_slot(copy(domain));
    talvane::platform::set_user_slot(copy(user));
    body();
  }).join();
}

TEST(Frame, NamesThatCannotBeEncodedFailOnlyCredentialCalls) {
  FakeServer fake;
  PmapOverride override(fake.port());
  fake.reply(talvane::kProcStartTalvane, words({0}));
  fake.reply(talvane::kProcServerVersion, words({1, 2}));
  // 190 bytes would encode to 256 characters, one over the limit of 255, while the 189 bytes used
  // further down give 252 and pass. The empty domain between them fails because the encoder
  // refuses an empty name.
  std::string longName(190, 'u');
  with_names("DOMAIN", longName.c_str(), [&] {
    EXPECT_EQ(start_call("127.0.0.1", 0, talvane::kPlainCall), -120);
    EXPECT_EQ(version_of("127.0.0.1"), 0);  // no credentials, no encoding
  });
  with_names("", "user", [&] { EXPECT_EQ(start_call("127.0.0.1", 0, talvane::kPlainCall), -120); });
  std::string fits(189, 'u');
  with_names("DOMAIN", fits.c_str(),
             [&] { EXPECT_EQ(start_call("127.0.0.1", 0, talvane::kPlainCall), 0); });
  // Only the last call reached the server.
  size_t starts = 0;
  for (const RecordedCall& c : fake.calls()) starts += c.procedure == talvane::kProcStartTalvane;
  EXPECT_EQ(starts, 1u);
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
}

TEST(Frame, VerdictCodesOfFailedCalls) {
  FakeServer fake;
  PmapOverride override(fake.port());
  // No responder: the fake answers PROC_UNAVAIL, an RPC-level rejection.
  EXPECT_EQ(start_call("127.0.0.1", 0, talvane::kPlainCall), -128);
  fake.close_on(talvane::kProcStartTalvane);  // closed mid-call: the caller may retry
  EXPECT_EQ(start_call("127.0.0.1", 0, talvane::kPlainCall), -180);
  // Each failed call was sent once: never again.
  EXPECT_EQ(fake.calls().size(), 2u);
}

// The text is copied, so it can be compared after the call that produced it has returned.
std::string traced;
void observe_trace(const char* text) { traced = text; }

TEST(CallStep, NullHandleSendsNothing) {
  talvane::testing::set_trace_observer(observe_trace);
  talvane::ValueRequest request{};
  talvane::StatusReply reply{};
  // The null argument after the request is the client handle. The step then returns 16 and traces
  // the procedure's name without the _V1 suffix that the trace of a failed call carries in the
  // next test.
  int32_t status =
      talvane::call_step(*talvane::procedure_info(talvane::kProcStartTalvane),
                         talvane::xdr_as_proc<talvane::xdr_ValueRequest>, &request, nullptr,
                         talvane::xdr_as_proc<talvane::xdr_StatusReply>, &reply, {60, 0});
  talvane::testing::set_trace_observer(nullptr);
  EXPECT_EQ(status, 16);
  EXPECT_EQ(traced, "StartRPCTalvane:Client Handle=(nil)!");
}

TEST(CallStep, FailedCallTracesTheFullName) {
  FakeServer fake;
  PmapOverride override(fake.port());
  talvane::testing::set_trace_observer(observe_trace);
  // Cleared so that a text left by an earlier test cannot satisfy the comparison.
  traced.clear();
  EXPECT_EQ(start_call("127.0.0.1", 0, talvane::kPlainCall), -128);
  talvane::testing::set_trace_observer(nullptr);
  EXPECT_EQ(traced, "StartRPCTalvane_V1");
}

}  // namespace
