#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dll_suite.h"
#include "oncrpc/client.h"
#include "sim_control.h"

namespace {

using Lifecycle = int32_t(__cdecl*)();
using Version = int32_t(__cdecl*)(const char*, int32_t, int32_t*);

class Dll : public testsupport::DllSuite<false> {};

TEST_F(Dll, ExportsAreUndecorated) {
  ASSERT_NE(module, nullptr);
  for (const char* name :
       {"InitializeTalvaneAdmin", "UninitializeTalvaneAdmin", "GetTalvaneAdminErrorMessage",
        "GetRemoteTskServerRPCServerVersion", "GetRemoteTskServerRPCServerVersionEx"})
    EXPECT_NE(find<FARPROC>(name), nullptr) << name;
  EXPECT_EQ(find<FARPROC>("_InitializeTalvaneAdmin"), nullptr);
  EXPECT_EQ(find<FARPROC>("InitializeTalvaneAdmin@0"), nullptr);
}

TEST_F(Dll, LifecycleAndAVersionCall) {
  ASSERT_NE(module, nullptr);
  auto initialize = find<Lifecycle>("InitializeTalvaneAdmin");
  auto uninitialize = find<Lifecycle>("UninitializeTalvaneAdmin");
  auto version = find<Version>("GetRemoteTskServerRPCServerVersion");
  ASSERT_TRUE(initialize && uninitialize && version);
  EXPECT_EQ(uninitialize(), 0);  // without a prior initialise
  ASSERT_EQ(initialize(), 0);
  int32_t word = 0;
  EXPECT_EQ(version(testsupport::kLoopback, 0, &word), 0);
  EXPECT_EQ(word, 2);
  EXPECT_EQ(uninitialize(), 0);
}

// The DLL's line for a null server is on standard error when the export
// returns, not when the process exits: read from the file that standard
// error goes to, with nothing flushed by the test.
TEST_F(Dll, TheNullServerLineIsOnStandardErrorWhenTheCallReturns) {
  ASSERT_NE(module, nullptr);
  auto version = find<Version>("GetRemoteTskServerRPCServerVersion");
  ASSERT_TRUE(version);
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
  const int32_t code = version(nullptr, 0, &word);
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
