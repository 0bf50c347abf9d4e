// The caller's names go on the wire and nowhere else: not to standard
// error and not to the per-procedure trace, on success or on failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "caller_wire.h"
#include "core/identity.h"
#include "exports.h"
#include "fake_server.h"
#include "protocol/call_step.h"
#include "protocol/procedures.h"
#include "talvane_admin.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace hostile {
namespace {

#ifndef _WIN32
std::vector<std::string> traces;
void keep_trace(const char* text) { traces.emplace_back(text); }

// Standard error of this process, into a file while it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

TEST(Credentials, NeverReachStandardErrorOrTheTrace) {
  testsupport::FakeServer fake;
  testsupport::PmapOverride pmap(fake.port());
  const std::string domain = talvane_admin_domain_name();
  const std::string user = talvane_admin_user_name();
  std::vector<std::string> secrets = {testsupport::base64(domain), testsupport::base64(user)};
  std::vector<std::string> plain;
  for (const std::string& name : {domain, user}) {
    if (name.size() >= 3) plain.push_back(name);
  }

  traces.clear();
  talvane::testing::set_trace_observer(keep_trace);
  std::string captured;
  {
    StderrCapture capture;
    int32_t state = 0;
    char d[16], u[16];
    int32_t ds = 16, us = 16;
    // A success, a rejection, a broken record, a close, and a call
    // without a server name.
    fake.reply(talvane::kProcGetTalvaneState, testsupport::words({0, 1, 4}));
    EXPECT_EQ(GetRemoteTalvaneState(target(), 0, &state), 0);
    fake.respond(talvane::kProcGetSystemAccount, [](const testsupport::RecordedCall& c) {
      return testsupport::words({0x80000018u, c.xid, 1, 0, 0, 0, 4});
    });
    EXPECT_EQ(GetRemoteTalvaneSystemAccountFromRegistry(target(), 0, d, &ds, u, &us), -128);
    fake.reply(talvane::kProcGetTaskServerAccount, testsupport::words({1, 2}));
    EXPECT_EQ(GetRemoteTaskServerAccount(target(), 0, d, &ds, u, &us), -121);
    fake.close_on(talvane::kProcSetTalvaneState);
    EXPECT_EQ(SetRemoteTalvaneState(target(), 0, 1), -180);
    EXPECT_EQ(GetRemoteTalvaneState(nullptr, 0, &state), -180);
    captured = capture.text();
  }
  talvane::testing::set_trace_observer(nullptr);

  // The capture works: the missing server name is reported there.
  EXPECT_NE(captured.find("servername (nil)"), std::string::npos) << captured;
  EXPECT_FALSE(traces.empty());
  for (const std::string& secret : secrets) {
    EXPECT_EQ(captured.find(secret), std::string::npos) << "standard error: " << captured;
    for (const std::string& t : traces) EXPECT_EQ(t.find(secret), std::string::npos) << t;
  }
  for (const std::string& name : plain) {
    EXPECT_EQ(captured.find(name), std::string::npos) << "standard error: " << captured;
    for (const std::string& t : traces) EXPECT_EQ(t.find(name), std::string::npos) << t;
  }
  // The encoded names did go on the wire.
  const std::vector<testsupport::RecordedCall> calls = fake.calls();
  ASSERT_FALSE(calls.empty());
  const std::string args(calls[0].args.begin(), calls[0].args.end());
  for (const std::string& secret : secrets) EXPECT_NE(args.find(secret), std::string::npos);
}
#endif

}  // namespace
}  // namespace hostile
