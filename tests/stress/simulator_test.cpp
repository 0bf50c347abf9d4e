// The simulator as a service others run: clients that never read their
// answer, or never finish their request, hold up no other client; idle
// connections are closed; at its descriptor limit it waits instead of
// spinning; its threads end once idle.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "oncrpc/big_endian.h"
#include "oncrpc/pmap.h"
#include "oncrpc/socket.h"
#include "oncrpc/xdr.h"
#include "protocol/security_records.h"
#include "stress.h"
#include "talvane_admin.h"

namespace stress {
namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

intptr_t connect_to(uint16_t port) {
  return oncrpc::socket_connect(kServer, port, oncrpc::deadline_after(3000));
}

// A whole GetRPCDatabaseACL_V1 call record asking for `count` entries.
std::vector<uint8_t> acl_request(int32_t count) {
  static char name[] = "dGVzdA==";  // "test", with its NUL
  talvane::AclQuery query{};
  query.credentials = {0, name, sizeof name, name, sizeof name};
  query.entryCount = &count;
  oncrpc::XdrEncodeBuffer out(4);
  for (uint32_t w : {0x5EEDu, 0u, 2u, 300364u, 1u, 29u, 0u, 0u, 0u, 0u})
    oncrpc::xdr_uint32(out.stream(), &w);
  talvane::xdr_AclQuery(out.stream(), &query);
  oncrpc::store_be32(out.bytes(), 0x80000000u | static_cast<uint32_t>(out.size() - 4));
  return std::vector<uint8_t>(out.bytes(), out.bytes() + out.size());
}

// The simulator's threads, and its processor time in milliseconds.
int threads_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

long long cpu_ms_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

// What another client meets: the port look-up and a call, each answered
// well within a second.
void another_client_is_served(uint16_t port) {
  auto start = Clock::now();
  EXPECT_EQ(oncrpc::pmap_getport(kServer, 300364, 1, 5000), port);
  EXPECT_LT(ms_since(start), 1000) << "the port look-up";
  start = Clock::now();
  int32_t state = -1;
  EXPECT_EQ(GetRemoteTalvaneState(kServer, 0, &state), 0);
  EXPECT_LT(ms_since(start), 1000) << "the call";
}

// Three clients ask for an ACL far larger than the socket buffers and
// never read it; a fourth that stalls inside its request. Others are
// served as if they were not there.
TEST(Simulator, ClientsThatNeverReadOrStallHoldUpNoOther) {
  OwnSimulator sim("--quiet");
  testsupport::PmapOverride pmap(sim.port());
  constexpr int32_t kEntries = 65536;  // 2.6 MB of reply
  std::vector<RoleEntry> acl(kEntries);
  for (int32_t i = 0; i < kEntries; ++i) {
    std::snprintf(acl[i].name, sizeof acl[i].name, "Role %d", i);
    acl[i].value1 = i;
    acl[i].value2 = 1;
  }
  ASSERT_EQ(SetRemoteDatabaseACL(kServer, 0, kEntries, acl.data()), 0);

  const std::vector<uint8_t> ask = acl_request(kEntries);
  std::vector<intptr_t> stalled;
  for (int i = 0; i < 3; ++i) {
    intptr_t s = connect_to(sim.port());
    ASSERT_GE(s, 0);
    ASSERT_EQ(oncrpc::socket_send_all(s, ask.data(), ask.size(), oncrpc::deadline_after(3000)), 1);
    stalled.push_back(s);
  }
  intptr_t half = connect_to(sim.port());
  ASSERT_GE(half, 0);
  ASSERT_EQ(oncrpc::socket_send_all(half, ask.data(), ask.size() - 4, oncrpc::deadline_after(3000)),
            1);
  stalled.push_back(half);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // their replies are under way

  another_client_is_served(sim.port());
  for (intptr_t s : stalled) oncrpc::socket_close(s);
}

// A control call whose arguments are more than the control program ever
// takes is not answered: its connection is closed at once, as an admin
// request that cannot be read whole is.
TEST(Simulator, AnOverlongControlCallClosesItsConnection) {
  OwnSimulator sim("--quiet --control");
  testsupport::PmapOverride pmap(sim.port());
  oncrpc::XdrEncodeBuffer out(4);
  for (uint32_t w : {0x5EEDu, 0u, 2u, 300365u, 1u, 2u, 0u, 0u, 0u, 0u})
    oncrpc::xdr_uint32(out.stream(), &w);
  for (uint32_t i = 0, zero = 0; i < 64; ++i) oncrpc::xdr_uint32(out.stream(), &zero);
  oncrpc::store_be32(out.bytes(), 0x80000000u | static_cast<uint32_t>(out.size() - 4));
  intptr_t s = connect_to(sim.port());
  ASSERT_GE(s, 0);
  ASSERT_EQ(oncrpc::socket_send_all(s, out.bytes(), out.size(), oncrpc::deadline_after(1000)), 1);
  const auto start = Clock::now();
  uint8_t byte;
  EXPECT_EQ(oncrpc::socket_recv(s, &byte, 1, oncrpc::deadline_after(5000)), oncrpc::kIoClosed);
  EXPECT_LT(ms_since(start), 2000);
  oncrpc::socket_close(s);
  another_client_is_served(sim.port());
}

// A connection with no request, or half of one, is closed at the idle
// deadline.
TEST(Simulator, IdleConnectionsAreClosedAtTheIdleDeadline) {
  OwnSimulator sim("--quiet --idle-ms 300");
  const std::vector<uint8_t> ask = acl_request(1);
  for (size_t sent : {size_t{0}, size_t{4}, ask.size() - 1}) {
    SCOPED_TRACE(std::to_string(sent) + " bytes of a request");
    intptr_t s = connect_to(sim.port());
    ASSERT_GE(s, 0);
    ASSERT_EQ(oncrpc::socket_send_all(s, ask.data(), sent, oncrpc::deadline_after(1000)), 1);
    const auto start = Clock::now();
    uint8_t byte;
    EXPECT_EQ(oncrpc::socket_recv(s, &byte, 1, oncrpc::deadline_after(5000)), oncrpc::kIoClosed);
    EXPECT_LT(ms_since(start), 2000);
    oncrpc::socket_close(s);
  }
}

// At --max-connections the simulator leaves further connections in the
// backlog and serves them as others end.
TEST(Simulator, AtTheConnectionCapTheRestWaitTheirTurn) {
  OwnSimulator sim("--quiet --max-connections 3");
  testsupport::PmapOverride pmap(sim.port());
  std::vector<intptr_t> held;
  for (int i = 0; i < 3; ++i) held.push_back(connect_to(sim.port()));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    oncrpc::socket_close(held[0]);
  });
  const auto start = Clock::now();
  int32_t state = -1;
  EXPECT_EQ(GetRemoteTalvaneState(kServer, 0, &state), 0);
  EXPECT_GE(ms_since(start), 400) << "served past the cap";
  release.join();
  for (size_t i = 1; i < held.size(); ++i) oncrpc::socket_close(held[i]);
}

// With its descriptors used up, connections waiting in the backlog cost
// the simulator no processor time; once descriptors are free, it serves
// again.
TEST(Simulator, OutOfDescriptorsItWaitsInsteadOfSpinning) {
  OwnSimulator sim("--quiet");
  testsupport::PmapOverride pmap(sim.port());
  rlimit few{48, 48};
  ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<intptr_t> held;
  for (int i = 0; i < 80; ++i) {
    intptr_t s = connect_to(sim.port());
    if (s >= 0) held.push_back(s);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long long before = cpu_ms_of(sim.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const long long spent = cpu_ms_of(sim.pid()) - before;
  EXPECT_LT(spent, 300) << "processor time in one second at the descriptor limit";
  for (intptr_t s : held) oncrpc::socket_close(s);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int32_t state = -1;
  EXPECT_EQ(GetRemoteTalvaneState(kServer, 0, &state), 0);
}

// A burst of connections starts a thread each; once idle they end.
TEST(Simulator, WorkerThreadsEndOnceIdle) {
  OwnSimulator sim("--quiet --idle-ms 300");
  std::vector<intptr_t> burst;
  for (int i = 0; i < 100; ++i) burst.push_back(connect_to(sim.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int during = threads_of(sim.pid());
  EXPECT_GE(during, 100);
  for (intptr_t s : burst) oncrpc::socket_close(s);
  int after = during;
  for (int waited = 0; waited < 5000 && after > 4; waited += 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = threads_of(sim.pid());
  }
  EXPECT_LE(after, 4) << "threads after the burst (" << during << " during it)";
}

}  // namespace
}  // namespace stress
