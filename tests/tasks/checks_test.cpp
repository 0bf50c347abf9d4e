// The definition exports' own checks come before any connection; every
// export of the family fails cleanly when the server cannot be reached.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "core/frame.h"
#include "fixture.h"
#include "oncrpc/server.h"
#include "protocol/procedures.h"
#include "talvane_admin.h"

using namespace taskstest;

namespace {

const char kCmd[] = "x";  // one letter and its NUL: count 2 passes
const char kName[] = "T1";
// The array keeps the letters after the NUL. Passed with count 4 it has a plausible length but an
// empty text, so only a look at the first byte can refuse it.
const char kLeadingNul[] = "\0abc";

// The defaults give a valid name, "T1" and its NUL as count 3, so a case that varies only the
// command line can fail only on that. The remaining strings go as null with count 0.
int32_t start(const char* cmd, uint32_t cmdLength, const char* name = kName,
              uint32_t nameLength = 3) {
  return StartRemoteTask(kServer, 0, 0, 0, name, nameLength, cmd, cmdLength, nullptr, 0, nullptr, 0,
                         nullptr, 0, nullptr, 0, nullptr, 0);
}

int32_t add(int32_t position, const char* cmd, uint32_t cmdLength, const char* name = kName,
            uint32_t nameLength = 3) {
  return AddRemoteTaskToList(kServer, 0, 0, 0, position, name, nameLength, cmd, cmdLength, nullptr,
                             0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
}

// Has no default name, because the cases for this export depend on how name and command line
// combine.
int32_t update(const char* cmd, uint32_t cmdLength, const char* name, uint32_t nameLength) {
  return UpdateRemoteTask(kServer, 0, 0, 0, name, nameLength, cmd, cmdLength, nullptr, 0, nullptr,
                          0, nullptr, 0, nullptr, 0, nullptr, 0);
}

int32_t remove_task(const char* name, uint32_t nameLength) {
  return RemoveRemoteTask(kServer, 0, 0, name, nameLength);
}

struct CheckCase {
  const char* what;
  std::function<int32_t()> call;
  int32_t code;  // 0: the check passes and the request is sent
};

// Some rows break two rules at once to pin the order of the checks. Adding at position 0 with a
// command line count of 1 expects -144 and not -146, so the command line is judged before the
// position. Likewise, updating with both counts 0 expects -144, ahead of the -127 for a missing
// name.
std::vector<CheckCase> check_cases() {
  return {
      {"start: command line with a leading NUL", [] { return start(kLeadingNul, 4); }, -144},
      {"start: command line count 1", [] { return start("ab", 1); }, -144},
      {"start: command line count 0", [] { return start("ab", 0); }, -144},
      {"start: null command line", [] { return start(nullptr, 10); }, -144},
      {"start: one letter and NUL passes", [] { return start(kCmd, 2); }, 0},
      {"start: empty name is the server's to judge", [] { return start(kCmd, 2, "", 1); }, 0},
      {"add: position 0", [] { return add(0, kCmd, 2); }, -146},
      {"add: position 0 and no command line", [] { return add(0, kCmd, 1); }, -144},
      {"add: position -1 passes", [] { return add(-1, kCmd, 2); }, 0},
      {"add: empty name is the server's to judge", [] { return add(-1, kCmd, 2, nullptr, 0); }, 0},
      {"update: no command line and no name", [] { return update(kCmd, 0, kName, 0); }, -144},
      {"update: command line, empty name", [] { return update(kCmd, 2, kName, 1); }, -127},
      {"update: command line, name with a leading NUL",
       [] { return update(kCmd, 2, kLeadingNul, 4); }, -127},
      {"update: command line, null name", [] { return update(kCmd, 2, nullptr, 3); }, -127},
      {"update: both given passes", [] { return update(kCmd, 2, kName, 3); }, 0},
      {"remove: name count 0", [] { return remove_task(kName, 0); }, -127},
      {"remove: name count 1", [] { return remove_task(kName, 1); }, -127},
      {"remove: name with a leading NUL", [] { return remove_task(kLeadingNul, 4); }, -127},
      {"remove: null name", [] { return remove_task(nullptr, 3); }, -127},
      {"remove: two-byte name passes", [] { return remove_task("A", 2); }, 0},
  };
}

class ArgumentChecks : public FakeServerTest {};

// Runs the whole table against one fake server. A refused case must leave no trace on the server,
// in the observed calls or in the count of failed opens; a passing case must reach the server.
TEST_F(ArgumentChecks, RefuseBeforeConnecting) {
  for (const CheckCase& c : check_cases()) {
    SCOPED_TRACE(c.what);
    // The fixture is built once for all the cases, so the logs are emptied here to keep an earlier
    // case's call out of this one.
    fake.clear_calls();
    clear_observed_calls();
    // The connection count only grows and has no reset, so each case compares it with its own
    // starting value.
    int connectionsBefore = fake.connections();
    int32_t failuresBefore = talvane::testing::open_failures();
    EXPECT_EQ(c.call(), c.code);
    if (c.code != 0) {
      EXPECT_EQ(fake.connections(), connectionsBefore) << "connected";
      EXPECT_TRUE(fake.calls().empty());
      EXPECT_TRUE(observed_calls().empty());
      EXPECT_EQ(talvane::testing::open_failures(), failuresBefore);
    } else {
      // Not an exact number, because port look-ups count as connections too. The call log leaves
      // them out, so there exactly one entry is expected.
      EXPECT_GT(fake.connections(), connectionsBefore);
      EXPECT_EQ(fake.calls().size(), 1u);
    }
    // Checked after refused and sent cases alike: neither may leave a different timeout behind for
    // the next call.
    EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  }
}

TEST(Unreachable, EveryExportFailsWithTheFrameCodeAndTouchesNothing) {
  // Sends the port look-up to a port where nothing listens, so every export fails while opening
  // its connection. The setting is put back when the test ends.
  testsupport::PmapOverride pmap(testsupport::closed_port());
  char buffer[16];
  // A known fill makes a stray write by a list export visible in the check after the loop.
  std::memset(buffer, 0x5A, sizeof buffer);
  int32_t size = 16;
  const struct {
    const char* name;
    std::function<int32_t()> call;
  } exports[] = {
      {"StopRemoteExternalTasks", [] { return StopRemoteExternalTasks(kServer, 0, 0); }},
      {"RequestRemotePrograms2Unmap", [] { return RequestRemotePrograms2Unmap(kServer, 0, 0); }},
      {"StopRemoteSubSystem", [] { return StopRemoteSubSystem(kServer, 0, 0, 0, kName, 3); }},
      {"StartRemoteTaskByName", [] { return StartRemoteTaskByName(kServer, 0, 0, 0, kName, 3); }},
      {"StopRemoteTaskByName", [] { return StopRemoteTaskByName(kServer, 0, 0, 0, kName, 3); }},
      {"GetRemoteTaskList", [&] { return GetRemoteTaskList(kServer, 0, 0, 0, buffer, &size); }},
      {"GetRemoteSubSysList", [&] { return GetRemoteSubSysList(kServer, 0, 0, buffer, &size); }},
      {"StartRemoteTask", [] { return start(kCmd, 2); }},
      {"AddRemoteTaskToList", [] { return add(-1, kCmd, 2); }},
      {"RemoveRemoteTask", [] { return remove_task(kName, 3); }},
      {"UpdateRemoteTask", [] { return update(kCmd, 2, kName, 3); }},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    // Read before each call, as the expected code depends on how many opens have already failed,
    // and earlier tests may have left a count. From 0 to 4 the call returns the retry code and
    // adds one; at 5 it returns the open error and the count drops to 0. Starting from 0, the
    // first five exports retry, the sixth reports the error and the last five retry again.
    int32_t before = talvane::testing::open_failures();
    int32_t code = e.call();
    if (before == 5) {
      EXPECT_EQ(code, TALVANE_ADMIN_E_TRANSPORT_OPEN);
      EXPECT_EQ(talvane::testing::open_failures(), 0);
    } else {
      EXPECT_EQ(code, TALVANE_ADMIN_E_RETRY);
      EXPECT_EQ(talvane::testing::open_failures(), before + 1);
    }
    EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  }
  // Both list exports were given this same size and buffer, so one check after the loop covers the
  // two.
  EXPECT_EQ(size, 16);
  for (char c : buffer) EXPECT_EQ(c, 0x5A);
}

}  // namespace
