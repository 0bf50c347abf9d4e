// The family against the simulator: definitions and tasks go through
// their life cycle, the lists show the state the exports change, and the
// server's codes come back unchanged. The simulator's lists are entries
// ended by NUL, fields separated by TAB: name, state, command line, ...
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim_control.h"
#include "talvane_admin.h"

namespace {

constexpr const char* kServer = testsupport::kLoopback;

// The exports take a count that includes the NUL, so "NIGHTLY" counts 8.
uint32_t counted(const char* text) { return static_cast<uint32_t>(std::strlen(text) + 1); }

using Entries = std::map<std::string, std::vector<std::string>>;  // by name

// Walks the bytes entry by entry, cutting at each NUL and then at the TABs inside. No bytes give
// an empty map. Failures are reported with EXPECT because a gtest ASSERT cannot leave a function
// that returns a value.
Entries parse(const char* bytes, size_t size) {
  Entries out;
  size_t at = 0;
  while (at < size) {
    const char* end = static_cast<const char*>(std::memchr(bytes + at, '\0', size - at));
    EXPECT_NE(end, nullptr) << "entry without its NUL";
    // The search is limited to the bytes that remain, so a last entry without its NUL ends the
    // walk here and the entries before it are still returned.
    if (end == nullptr) break;
    std::string entry(bytes + at, end);
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t tab; (tab = entry.find('\t', from)) != std::string::npos; from = tab + 1)
      fields.push_back(entry.substr(from, tab - from));
    // What follows the last TAB is a field even when it is empty. A new task's two trailing empty
    // texts therefore count, and its entry has eight fields.
    fields.push_back(entry.substr(from));
    // There is at least one field at this point, even for an empty entry. A second entry of the
    // same name would replace the first.
    out[fields[0]] = fields;
    at = static_cast<size_t>(end - bytes) + 1;
  }
  return out;
}

// The size goes in as the room of the buffer and comes back as the bytes used, which is all that
// parse may read.
Entries task_list() {
  char buffer[4096];
  int32_t size = sizeof buffer;
  EXPECT_EQ(GetRemoteTaskList(kServer, 0, 0, 0, buffer, &size), 0);
  EXPECT_GE(size, 0);
  EXPECT_LE(size, static_cast<int32_t>(sizeof buffer));
  return parse(buffer, static_cast<size_t>(size));
}

Entries subsystem_list() {
  char buffer[4096];
  int32_t size = sizeof buffer;
  EXPECT_EQ(GetRemoteSubSysList(kServer, 0, 0, buffer, &size), 0);
  return parse(buffer, static_cast<size_t>(size));
}

// A task's state in the list, or "absent".
std::string state_of(const std::string& name) {
  // The list is fetched anew on every call, so the answer is the state at that moment. A task that
  // runs without being registered also reads as absent.
  Entries tasks = task_list();
  auto it = tasks.find(name);
  return it == tasks.end() ? "absent" : it->second.at(1);
}

// The last two texts are null with count 0 and appear in the list as empty fields. The count 15 is
// the 14 characters of the description and its NUL.
int32_t add(const char* name, const char* command, const char* mode = "manual",
            const char* kind = "internal") {
  return AddRemoteTaskToList(kServer, 0, 0, 0, -1, name, counted(name), command, counted(command),
                             mode, counted(mode), kind, counted(kind), "made by a test", 15,
                             nullptr, 0, nullptr, 0);
}

int32_t update(const char* name, const char* command, const char* mode = "manual") {
  return UpdateRemoteTask(kServer, 0, 0, 0, name, counted(name), command, counted(command), mode,
                          counted(mode), "internal", 9, nullptr, 0, nullptr, 0, nullptr, 0);
}

// Carries a whole definition in the call and starts it without adding it to the list, whereas
// start_by_name needs a registered name.
int32_t run(const char* name, const char* command, const char* mode = "auto",
            const char* kind = "internal") {
  return StartRemoteTask(kServer, 0, 0, 0, name, counted(name), command, counted(command), mode,
                         counted(mode), kind, counted(kind), nullptr, 0, nullptr, 0, nullptr, 0);
}

int32_t start_by_name(const char* name) {
  return StartRemoteTaskByName(kServer, 0, 0, 0, name, counted(name));
}

// Option 1 stops the task as an external one: JOURNAL gives 0, the internal CLOCK gives -140.
int32_t stop_by_name(const char* name, int32_t option = 0) {
  return StopRemoteTaskByName(kServer, 0, option, 0, name, counted(name));
}

class SimTasks : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The reset gives each test the same
  // starting tasks, whatever the one before it changed.
  void SetUp() override {
    ASSERT_NE(testsupport::sim_port(), 0) << "no simulator";
    ASSERT_TRUE(testsupport::sim_reset());
  }
};

// The steps build on each other: the start needs the entry that was added, and the refused start
// needs the mode set by the update.
TEST_F(SimTasks, TaskLifeCycle) {
  ASSERT_EQ(state_of("NIGHTLY"), "absent");
  ASSERT_EQ(add("NIGHTLY", "nightly.exe -q"), 0);
  Entries tasks = task_list();
  // Stops the test before operator[] below, which would insert an empty entry for a missing name.
  ASSERT_EQ(tasks.count("NIGHTLY"), 1u);
  EXPECT_EQ(tasks["NIGHTLY"],
            (std::vector<std::string>{"NIGHTLY", "stopped", "nightly.exe -q", "manual", "internal",
                                      "made by a test", "", ""}));

  EXPECT_EQ(start_by_name("NIGHTLY"), 0);
  EXPECT_EQ(state_of("NIGHTLY"), "running");
  EXPECT_EQ(stop_by_name("NIGHTLY"), 0);
  EXPECT_EQ(state_of("NIGHTLY"), "stopped");

  // One update changes two fields: the new command line is stored, and the mode "disabled" turns
  // the state from stopped to disabled.
  EXPECT_EQ(update("NIGHTLY", "nightly.exe -full", "disabled"), 0);
  tasks = task_list();
  EXPECT_EQ(tasks["NIGHTLY"].at(1), "disabled");
  EXPECT_EQ(tasks["NIGHTLY"].at(2), "nightly.exe -full");
  EXPECT_EQ(start_by_name("NIGHTLY"), TALVANE_ADMIN_E_TASK_DISABLED);

  EXPECT_EQ(RemoveRemoteTask(kServer, 0, 0, "NIGHTLY", 8), 0);
  EXPECT_EQ(state_of("NIGHTLY"), "absent");
  EXPECT_EQ(start_by_name("NIGHTLY"), TALVANE_ADMIN_E_TASK_NOT_REGISTERED);
  // The other tasks were left as they were.
  EXPECT_EQ(state_of("CLOCK"), "running");
  EXPECT_EQ(state_of("REPORTS"), "stopped");
}

// The codes are written as numbers, so a changed constant in the header would not go unnoticed
// here. Different calls can share a code: -145 answers starting a running task, adding a
// registered name and running a definition under a running name.
TEST_F(SimTasks, ServerCodesComeBackUnchanged) {
  const struct {
    const char* what;
    std::function<int32_t()> call;
    int32_t code;
  } cases[] = {
      {"start an unregistered task", [] { return start_by_name("GHOST"); }, -127},
      {"start a disabled task", [] { return start_by_name("ARCHIVER"); }, -138},
      {"start a running task", [] { return start_by_name("CLOCK"); }, -145},
      {"stop a registered task that is not running", [] { return stop_by_name("REPORTS"); }, -142},
      {"stop a task neither running nor registered", [] { return stop_by_name("GHOST"); }, -139},
      {"stop an internal task as external", [] { return stop_by_name("CLOCK", 1); }, -140},
      {"stop an external task as external", [] { return stop_by_name("JOURNAL", 1); }, 0},
      {"stop an unknown subsystem", [] { return StopRemoteSubSystem(kServer, 0, 0, 0, "NOPE", 5); },
       -132},
      {"add a registered name", [] { return add("CLOCK", "other.exe"); }, -145},
      {"add without a name",
       [] {
         // A null name with count 0 can be encoded, so this request reaches the server and gets
         // the code of an unregistered task.
         return AddRemoteTaskToList(kServer, 0, 0, 0, -1, nullptr, 0, "a.exe", 6, nullptr, 0,
                                    nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
       },
       -127},
      {"update an unregistered task", [] { return update("GHOST", "g.exe"); }, -127},
      {"remove an unregistered task", [] { return RemoveRemoteTask(kServer, 0, 0, "GHOST", 6); },
       -127},
      {"run a disabled definition", [] { return run("ONCE", "once.exe", "disabled"); }, -138},
      {"run a task that is running", [] { return run("CLOCK", "tlvclock.exe"); }, -145},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Some cases change the simulator, such as the one that stops JOURNAL, so each begins from the
    // reset state.
    ASSERT_TRUE(testsupport::sim_reset());
    EXPECT_EQ(c.call(), c.code);
  }
}

// The unmap request comes first and marks both running tasks. Stopping the external ones then has
// to work on a task that is already unmapping.
TEST_F(SimTasks, ExternalTasksStopAndProgramsUnmap) {
  ASSERT_EQ(state_of("JOURNAL"), "running");
  EXPECT_EQ(RequestRemotePrograms2Unmap(kServer, 0, 0), 0);
  EXPECT_EQ(state_of("CLOCK"), "unmapping");
  EXPECT_EQ(state_of("JOURNAL"), "unmapping");
  EXPECT_EQ(StopRemoteExternalTasks(kServer, 0, 0), 0);
  EXPECT_EQ(state_of("JOURNAL"), "stopped");
  EXPECT_EQ(state_of("CLOCK"), "unmapping");  // internal: still running
}

TEST_F(SimTasks, TaskStartedFromADefinitionRunsUnregistered) {
  EXPECT_EQ(run("ONCE", "once.exe"), 0);
  EXPECT_EQ(state_of("ONCE"), "absent");  // not in the registered list
  // The list cannot show this task, so the first stop returning 0 is the proof that it ran; the
  // second finds nothing left to stop.
  EXPECT_EQ(stop_by_name("ONCE"), 0);
  EXPECT_EQ(stop_by_name("ONCE"), TALVANE_ADMIN_E_TASK_NOT_RUNNING_LIST);
}

TEST_F(SimTasks, StoppedSubsystemShowsInTheList) {
  Entries before = subsystem_list();
  ASSERT_EQ(before.count("SCHEDULER"), 1u);
  EXPECT_EQ(before["SCHEDULER"].at(1), "running");
  EXPECT_EQ(StopRemoteSubSystem(kServer, 0, 0, 0, "SCHEDULER", 10), 0);
  Entries after = subsystem_list();
  EXPECT_EQ(after["SCHEDULER"].at(1), "stopped");
  EXPECT_EQ(after["REPLICATION"].at(1), "running");
  // Stopping changes the state of an entry and does not take it off the list.
  EXPECT_EQ(after.size(), before.size());
}

TEST_F(SimTasks, SmallRoomGetsTheNeededSize) {
  char buffer[4096];
  // A fill value that shows any byte written. As 0x77 is below 0x80, it compares equal whether
  // char is signed or not.
  std::memset(buffer, 0x77, sizeof buffer);
  int32_t size = 8;
  EXPECT_EQ(GetRemoteTaskList(kServer, 0, 0, 0, buffer, &size), TALVANE_ADMIN_E_STRING_SIZE);
  ASSERT_GT(size, 8);
  // The second call passes this size as its room, so it has to fit the buffer.
  ASSERT_LE(size, static_cast<int32_t>(sizeof buffer));
  for (char c : buffer) ASSERT_EQ(c, 0x77);

  // Asking with exactly the room it said fills it to the last byte.
  int32_t needed = size;
  EXPECT_EQ(GetRemoteTaskList(kServer, 0, 0, 0, buffer, &size), 0);
  EXPECT_EQ(size, needed);
  EXPECT_EQ(buffer[needed - 1], '\0');
  EXPECT_EQ(buffer[needed], 0x77);

  // Without a size the caller learns nothing and gets no bytes.
  EXPECT_EQ(GetRemoteSubSysList(kServer, 0, 0, buffer, nullptr), TALVANE_ADMIN_E_STRING_SIZE);
  // A null buffer and no room: a probe for the size.
  size = 0;
  EXPECT_EQ(GetRemoteSubSysList(kServer, 0, 0, nullptr, &size), TALVANE_ADMIN_E_STRING_SIZE);
  EXPECT_GT(size, 0);
}

}  // namespace
