// Registration and look-up against the system's portmapper on 127.0.0.1.
#include <gtest/gtest.h>

#ifdef _WIN32

TEST(RpcbindTest, RegisterLookUpCallAndUnregister) {
  GTEST_SKIP() << "the system portmapper is a Linux test";
}

#else

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "oncrpc/client.h"
#include "oncrpc/pmap.h"
#include "oncrpc/socket.h"
#include "peers.h"

extern char** environ;

using namespace oncrpc;
using namespace oncrpc_test;

namespace {

constexpr char kRpcbind[] = "/usr/sbin/rpcbind";

// Probes by connecting, with 500 ms at most, and drops the connection at once.
bool portmapper_listening() {
  intptr_t s = socket_connect("127.0.0.1", kPortmapperPort, deadline_after(500));
  if (s < 0) return false;
  socket_close(s);
  return true;
}

class RpcbindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kRpcbind, X_OK) != 0) GTEST_SKIP() << kRpcbind << " is not installed";
    // A portmapper that is already running is used as it is. started_ stays 0, so TearDown does
    // not stop it.
    if (portmapper_listening()) return;
    if (geteuid() != 0) GTEST_SKIP() << "nothing listens on 127.0.0.1:111";
    // Start one of our own, in the foreground, and stop it afterwards.
    char* argv[] = {const_cast<char*>(kRpcbind), const_cast<char*>("-f"), const_cast<char*>("-w"),
                    nullptr};
    ASSERT_EQ(posix_spawn(&started_, kRpcbind, nullptr, nullptr, argv, environ), 0);
    // Up to 60 probes with 50 ms between them, about 3 seconds of sleep, because the spawned
    // process needs time before it listens.
    for (int i = 0; i < 60 && !portmapper_listening(); ++i) usleep(50000);
    ASSERT_TRUE(portmapper_listening()) << "rpcbind did not come up";
  }

  void TearDown() override {
    // Must come before the kill below, since unregistering needs a running portmapper.
    if (registered_ != 0) pmap_unregister(registered_, 1);
    if (started_ > 0) {
      kill(started_, SIGTERM);
      // Reaps the child so it does not stay behind as a zombie.
      waitpid(started_, nullptr, 0);
    }
  }

  pid_t started_ = 0;
  uint32_t registered_ = 0;  // left registered if the test stopped early
  // Null removes the variable while the fixture lives, so a value set outside cannot influence the
  // test.
  ScopedEnv pmapEnv_{"ONCRPC_PMAP_PORT", nullptr};
};

int xdr_nothing(XdrStream*, void*) { return 1; }

TEST_F(RpcbindTest, RegisterLookUpCallAndUnregister) {
  // The low 20 bits of the process id keep concurrent runs apart: pid 4242 gives 0x40001092.
  const uint32_t program = 0x40000000u + static_cast<uint32_t>(getpid() & 0xFFFFF);
  Peer server(serve([](ServerConnection& conn, const CallHeader& call) {
    return conn.reply_success(call.xid, &xdr_nothing, nullptr);
  }));

  EXPECT_EQ(pmap_getport("127.0.0.1", kPortmapperProgram, kPortmapperVersion, 2000),
            kPortmapperPort);
  EXPECT_EQ(pmap_getport("127.0.0.1", program, 1, 2000), 0);
  ASSERT_TRUE(pmap_register(program, 1, server.port()));
  // Set only after the registration succeeded. From here on, a fatal assertion that ends the test
  // leaves the cleanup to TearDown.
  registered_ = program;
  EXPECT_EQ(pmap_getport("127.0.0.1", program, 1, 2000), server.port());
  {
    // No port is passed, just the program and version. The client is destroyed at the end of this
    // block, before the program is unregistered.
    std::unique_ptr<Client, void (*)(Client*)> c(client_create("127.0.0.1", program, 1, "tcp"),
                                                 &client_destroy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(client_call(c.get(), 0, nullptr, nullptr, nullptr, nullptr, 5, 0), kCallSuccess);
  }
  EXPECT_TRUE(pmap_unregister(program, 1));
  // Cleared so that TearDown does not unregister a second time.
  registered_ = 0;
  EXPECT_EQ(pmap_getport("127.0.0.1", program, 1, 2000), 0);
}

}  // namespace

#endif
