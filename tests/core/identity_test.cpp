// The calling thread's names: looked up once per thread, sent as Base64.
#include "core/identity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "caller_wire.h"
#include "core/call.h"
#include "fake_server.h"
#include "oncrpc/big_endian.h"
#include "platform/platform.h"
#include "protocol/common_records.h"

#ifndef _WIN32
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace testsupport;

namespace {

#ifndef _WIN32
std::string account_of(uid_t uid) {
  struct passwd* pw = getpwuid(uid);
  return pw != nullptr ? pw->pw_name : "";
}

std::string short_host_name() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string name = host;
  return name.substr(0, name.find('.'));
}

// Switches only the calling thread's effective uid (the raw system call,
// not the C library's process-wide one).
bool switch_thread_euid(uid_t uid) { return syscall(SYS_setresuid, -1, uid, -1) == 0; }

// The names a request's credential items carry, without their NULs.
// Items: two lengths, reserved word, domain (counted), user (counted).
struct SentNames {
  std::string domain;
  std::string user;
};

SentNames sent_names(const Bytes& a) {
  auto text_at = [&](size_t at) {
    const uint32_t length = oncrpc::load_be32(&a.at(at));
    return std::string(a.begin() + static_cast<long>(at + 4),
                       a.begin() + static_cast<long>(at + 4 + length - 1));
  };
  const size_t userAt = 16 + ((oncrpc::load_be32(&a.at(12)) + 3) & ~3u);
  return {text_at(12), text_at(userAt)};
}

TEST(Identity, NamesOfTheThreadsAccountAndHost) {
  std::thread([] {
    EXPECT_EQ(std::string(talvane_admin_user_name()), account_of(geteuid()));
    EXPECT_EQ(std::string(talvane_admin_domain_name()), short_host_name());
  }).join();
}

TEST(Identity, EachThreadSendsItsOwnFirstNames) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch a thread's effective uid";
  const uid_t nobody = 65534;
  ASSERT_EQ(account_of(nobody), "nobody");

  FakeServer fake;
  PmapOverride override(fake.port());
  fake.reply(talvane::kProcStartTalvane, words({0}));
  auto send_start = [] {
    return talvane::run_frame("127.0.0.1", talvane::kPlainCall, [](const talvane::CallContext& c) {
      talvane::ValueRequest r{};
      r.credentials = c.caller();
      return talvane::call_for_status<talvane::xdr_ValueRequest>(talvane::kProcStartTalvane, &r);
    });
  };
  auto user_sent = [&](size_t call) { return sent_names(fake.calls().at(call).args).user; };

  // Switched before its first credential call: that account's name.
  std::thread([&] {
    ASSERT_TRUE(switch_thread_euid(nobody));
    EXPECT_EQ(send_start(), 0);
    switch_thread_euid(0);
  }).join();
  EXPECT_EQ(user_sent(0), base64("nobody"));

  // Switched after its first call: the first names stay.
  std::thread([&] {
    EXPECT_EQ(send_start(), 0);
    ASSERT_TRUE(switch_thread_euid(nobody));
    EXPECT_EQ(send_start(), 0);
    switch_thread_euid(0);
  }).join();
  EXPECT_EQ(user_sent(1), base64(account_of(0)));
  EXPECT_EQ(user_sent(2), base64(account_of(0)));

  // An account without a name: no names, -105, nothing sent.
  size_t before = fake.calls().size();
  std::thread([&] {
    ASSERT_TRUE(switch_thread_euid(54321));
    if (account_of(54321).empty()) {
      EXPECT_EQ(send_start(), -105);
    }
    switch_thread_euid(0);
  }).join();
  if (account_of(54321).empty()) {
    EXPECT_EQ(fake.calls().size(), before);
  }
}
// A thread whose earlier refresh kept the domain but lost the user name
// (its heap copy failed): the refresh the frame then runs frees the cached
// domain, so the frame must read both names after it.
TEST(Identity, AHalfFilledCacheIsRefreshedBeforeEitherNameIsRead) {
  FakeServer fake;
  PmapOverride override(fake.port());
  fake.reply(talvane::kProcStartTalvane, words({0}));
  std::thread([&] {
    char* stale = static_cast<char*>(std::malloc(6));
    std::memcpy(stale, "stale", 6);
    talvane::platform::set_domain_slot(stale);
    talvane::platform::set_user_slot(nullptr);
    EXPECT_EQ(talvane::run_frame("127.0.0.1", talvane::kPlainCall,
                                 [](const talvane::CallContext& c) {
                                   talvane::ValueRequest r{};
                                   r.credentials = c.caller();
                                   return talvane::call_for_status<talvane::xdr_ValueRequest>(
                                       talvane::kProcStartTalvane, &r);
                                 }),
              0);
  }).join();
  ASSERT_EQ(fake.calls().size(), 1u);
  const SentNames sent = sent_names(fake.calls()[0].args);
  EXPECT_EQ(sent.domain, base64(short_host_name()));
  EXPECT_EQ(sent.user, base64(account_of(geteuid())));
}

#endif

TEST(Identity, CacheHoldsCopiesUntilTheThreadEnds) {
  std::thread([] {
    const char* first = talvane_admin_user_name();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(talvane_admin_user_name(), first);  // no second look-up
    EXPECT_NE(talvane_admin_domain_name(), nullptr);
  }).join();
}

}  // namespace
