// The family through the shipped DLL, as a Windows program calls it:
// exports found by their plain names, called cdecl, a 16-bit option in
// its 32-bit slot, a task's life cycle against the Linux simulator.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dll_suite.h"
#include "fake_server.h"
#include "sim_control.h"

namespace {

using Value = int32_t(__cdecl*)(const char*, int32_t, int32_t);
using Named = int32_t(__cdecl*)(const char*, int32_t, int32_t, int16_t, const char*, uint32_t);
using TaskList = int32_t(__cdecl*)(const char*, int32_t, int32_t, int16_t, char*, int32_t*);
using SubSysList = int32_t(__cdecl*)(const char*, int32_t, int32_t, char*, int32_t*);
using Definition = int32_t(__cdecl*)(const char*, int32_t, int32_t, int16_t, const char*, uint32_t,
                                     const char*, uint32_t, const char*, uint32_t, const char*,
                                     uint32_t, const char*, uint32_t, const char*, uint32_t,
                                     const char*, uint32_t);
using Insert = int32_t(__cdecl*)(const char*, int32_t, int32_t, int16_t, int32_t, const char*,
                                 uint32_t, const char*, uint32_t, const char*, uint32_t,
                                 const char*, uint32_t, const char*, uint32_t, const char*,
                                 uint32_t, const char*, uint32_t);
using Remove = int32_t(__cdecl*)(const char*, int32_t, int32_t, const char*, uint32_t);

constexpr const char* kServer = testsupport::kLoopback;

// The true argument makes the suite initialise the library once after loading it, and a test stops
// in SetUp if that did not succeed.
class TasksDll : public testsupport::DllSuite<true> {};

TEST_F(TasksDll, ShortOptionAndNameArriveThroughTheirSlots) {
  testsupport::FakeServer fake;
  // Declared after the server because it needs the port. It is also destroyed first, so the
  // look-up setting is restored before the server goes away.
  testsupport::PmapOverride pmap(fake.port());
  fake.reply(14, testsupport::words({0}));
  auto stop = find<Named>("StopRemoteTaskByName");
  ASSERT_NE(stop, nullptr);
  // Negative values show the widening: -2 as a 16-bit argument must arrive as 0xFFFFFFFE, where
  // zero extension would give 0x0000FFFE. The name's count of 3 includes its NUL.
  EXPECT_EQ(stop(kServer, 0, -1, -2, "T1", 3), 0);
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].procedure, 14u);
  // The last items: option, shortOption sign-extended, the counted name.
  testsupport::Bytes tail = testsupport::words({0xFFFFFFFF, 0xFFFFFFFE, 3, 0x54310000});
  // Has to stop the test on failure, since the next check steps back 16 bytes, the size of the
  // four tail words, from the end of the arguments.
  ASSERT_GE(calls[0].args.size(), tail.size());
  EXPECT_EQ(testsupport::hex(testsupport::Bytes(calls[0].args.end() - 16, calls[0].args.end())),
            testsupport::hex(tail));
}

TEST_F(TasksDll, TaskLifeCycleAgainstTheSimulator) {
  // The checks below count on the simulator's starting tasks and subsystems, so what an earlier
  // test changed is undone first.
  ASSERT_TRUE(testsupport::sim_reset());
  auto add = find<Insert>("AddRemoteTaskToList");
  auto startByName = find<Named>("StartRemoteTaskByName");
  auto stopByName = find<Named>("StopRemoteTaskByName");
  auto update = find<Definition>("UpdateRemoteTask");
  auto start = find<Definition>("StartRemoteTask");
  auto remove = find<Remove>("RemoveRemoteTask");
  auto taskList = find<TaskList>("GetRemoteTaskList");
  auto subsysList = find<SubSysList>("GetRemoteSubSysList");
  auto stopSubsystem = find<Named>("StopRemoteSubSystem");
  auto stopExternal = find<Value>("StopRemoteExternalTasks");
  auto unmap = find<Value>("RequestRemotePrograms2Unmap");
  // A missing export is found as null, so all the pointers are checked before the first one is
  // called.
  ASSERT_TRUE(add && startByName && stopByName && update && start && remove && taskList &&
              subsysList && stopSubsystem && stopExternal && unmap);

  // Fetches the list anew on each use and looks for an entry that begins with the given text.
  // Entries are separated by NULs, so a match must follow a NUL or sit at offset 0; "DLLTASK" is
  // thus not found inside a longer name such as "MYDLLTASK".
  auto listed = [&](const std::string& entryStart) {
    char buffer[4096];
    int32_t size = sizeof buffer;
    EXPECT_EQ(taskList(kServer, 0, 0, 0, buffer, &size), 0);
    // A size of zero or less becomes an empty string; converting a negative one directly would
    // give a huge length.
    std::string bytes(buffer, static_cast<size_t>(size > 0 ? size : 0));
    return bytes.find(std::string(1, '\0') + entryStart) != std::string::npos ||
           bytes.compare(0, entryStart.size(), entryStart) == 0;
  };

  // The counts include the NUL: "DLLTASK" and "dll.exe" have seven letters each and go as 8.
  // Adding does not start the task, so the list shows it as stopped.
  EXPECT_EQ(add(kServer, 0, 0, 0, -1, "DLLTASK", 8, "dll.exe", 8, "manual", 7, nullptr, 0, nullptr,
                0, nullptr, 0, nullptr, 0),
            0);
  EXPECT_TRUE(listed("DLLTASK\tstopped\tdll.exe"));
  EXPECT_EQ(startByName(kServer, 0, 0, 0, "DLLTASK", 8), 0);
  EXPECT_TRUE(listed("DLLTASK\trunning"));
  EXPECT_EQ(stopByName(kServer, 0, 0, 0, "DLLTASK", 8), 0);
  // The new command line has eight letters and goes as 9. The entry must keep its name and stopped
  // state and change only its program.
  EXPECT_EQ(update(kServer, 0, 0, 0, "DLLTASK", 8, "dll2.exe", 9, nullptr, 0, nullptr, 0, nullptr,
                   0, nullptr, 0, nullptr, 0),
            0);
  EXPECT_TRUE(listed("DLLTASK\tstopped\tdll2.exe"));
  EXPECT_EQ(remove(kServer, 0, 0, "DLLTASK", 8), 0);
  // Searched by name alone, so an entry in whatever state would fail this.
  EXPECT_FALSE(listed("DLLTASK"));

  EXPECT_EQ(start(kServer, 0, 0, 0, "ONCE", 5, "once.exe", 9, nullptr, 0, nullptr, 0, nullptr, 0,
                  nullptr, 0, nullptr, 0),
            0);
  // A count of 1 covers just the NUL, so the command line is empty and the call is refused
  // although the name is valid.
  EXPECT_EQ(start(kServer, 0, 0, 0, "ONCE", 5, "", 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                  0, nullptr, 0),
            -144);
  // CLOCK, and JOURNAL below, were not added here; they are among the simulator's own tasks after
  // a reset.
  EXPECT_EQ(unmap(kServer, 0, 0), 0);
  EXPECT_TRUE(listed("CLOCK\tunmapping"));
  EXPECT_EQ(stopExternal(kServer, 0, 0), 0);
  EXPECT_TRUE(listed("JOURNAL\tstopped"));
  // An unknown subsystem gives an error code from the same export that returns 0 for SCHEDULER
  // next.
  EXPECT_EQ(stopSubsystem(kServer, 0, 0, 0, "NOPE", 5), -132);
  EXPECT_EQ(stopSubsystem(kServer, 0, 0, 0, "SCHEDULER", 10), 0);
  char subsystems[256];
  int32_t size = sizeof subsystems;
  EXPECT_EQ(subsysList(kServer, 0, 0, subsystems, &size), 0);
  // Stops the test here because the size is converted to an unsigned length below.
  ASSERT_GT(size, 0);
  const std::string first = "SCHEDULER\tstopped";
  EXPECT_EQ(std::string(subsystems, static_cast<size_t>(size)).compare(0, first.size(), first), 0);
  // Leaves the simulator in its starting state for the tests that follow.
  EXPECT_TRUE(testsupport::sim_reset());
}

}  // namespace
