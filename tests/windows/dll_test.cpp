// The shipped DLL as a Windows program meets it: linked through its import
// library, its exports undecorated, a 16-bit option in its 32-bit slot, and
// the RPC runtime under Wine talking to the Linux simulator. The family
// suites (tasks_dll_tests, security_dll_tests) run the Linux scenarios
// through the same DLL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fake_server.h"
#include "oncrpc/client.h"
#include "protocol/procedures.h"
#include "sim_control.h"
#include "talvane_admin.h"

namespace {

HMODULE dll() { return GetModuleHandleA("admin_client.dll"); }

TEST(Dll, ExportsAreUndecorated) {
  ASSERT_NE(dll(), nullptr);
  for (const char* name :
       {"InitializeTalvaneAdmin", "UninitializeTalvaneAdmin", "GetTalvaneAdminErrorMessage",
        "GetRemoteTskServerRPCServerVersion", "GetRemoteTskServerRPCServerVersionEx"})
    EXPECT_NE(GetProcAddress(dll(), name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(dll(), "_InitializeTalvaneAdmin"), nullptr);
  EXPECT_EQ(GetProcAddress(dll(), "InitializeTalvaneAdmin@0"), nullptr);
}

// Nothing initialises the library before this test: the process links the
// DLL alone.
TEST(Dll, LifecycleAndAVersionCall) {
  EXPECT_EQ(UninitializeTalvaneAdmin(), 0);  // without a prior initialise
  ASSERT_EQ(InitializeTalvaneAdmin(), 0);
  int32_t word = 0;
  EXPECT_EQ(GetRemoteTskServerRPCServerVersion(testsupport::kLoopback, 0, &word), 0);
  EXPECT_EQ(word, 2);
  EXPECT_EQ(UninitializeTalvaneAdmin(), 0);
}

TEST(Dll, ShortOptionAndNameArriveThroughTheirSlots) {
  ASSERT_EQ(InitializeTalvaneAdmin(), 0);
  testsupport::FakeServer fake;
  testsupport::PmapOverride pmap(fake.port());
  fake.reply(talvane::kProcStopTaskByName, testsupport::words({0}));
  EXPECT_EQ(StopRemoteTaskByName(testsupport::kLoopback, 0, -1, -2, "T1", 3), 0);
  auto calls = fake.calls();
  UninitializeTalvaneAdmin();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].procedure, talvane::kProcStopTaskByName);
  // The last items: option, shortOption sign-extended, the counted name.
  testsupport::Bytes tail = testsupport::words({0xFFFFFFFF, 0xFFFFFFFE, 3, 0x54310000});
  ASSERT_GE(calls[0].args.size(), tail.size());
  EXPECT_EQ(testsupport::hex(testsupport::Bytes(calls[0].args.end() - 16, calls[0].args.end())),
            testsupport::hex(tail));
}

// The DLL's line for a null server is on standard error when the export
// returns, not when the process exits: read from the file that standard
// error goes to, with nothing flushed by the test.
TEST(Dll, TheNullServerLineIsOnStandardErrorWhenTheCallReturns) {
  char path[MAX_PATH];
  char dir[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof dir, dir), 0u);
  ASSERT_NE(GetTempFileNameA(dir, "err", 0, path), 0u);
  std::fflush(stderr);
  const int saved = _dup(2);
  const int file = _open(path, _O_WRONLY | _O_TRUNC | _O_BINARY);
  ASSERT_GE(file, 0);
  ASSERT_EQ(_dup2(file, 2), 0);
  int32_t word = 0;
  const int32_t code = GetRemoteTskServerRPCServerVersion(nullptr, 0, &word);
  std::string seen;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    char buffer[256];
    DWORD got = 0;
    if (ReadFile(h, buffer, sizeof buffer, &got, nullptr)) seen.assign(buffer, got);
    CloseHandle(h);
  }
  _dup2(saved, 2);
  _close(saved);
  _close(file);
  DeleteFileA(path);
  EXPECT_EQ(code, -180);
  EXPECT_EQ(seen, "talvane_admin_open_transport(): servername (nil)!\n");
}

int void_routine(oncrpc::XdrStream*, void*) { return 1; }

TEST(Runtime, NullCallToTheLinuxSimulator) {
  ASSERT_NE(oncrpc::layer_init(0), 0);
  oncrpc::Client* c = oncrpc::client_create(testsupport::kLoopback, 300364, 1, "tcp");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(oncrpc::client_call(c, 0, void_routine, nullptr, void_routine, nullptr, 10, 0),
            oncrpc::kCallSuccess);
  oncrpc::client_destroy(c);
  oncrpc::layer_exit();
}

}  // namespace
