/*
 * Prepares the fake server so that a test only states what differs: status procedures answer 0 and
 * list procedures an empty list. While a fixture lives, an observer logs each call step's
 * procedure and timeout, which tests read back as a copy.
 */
#include "fixture.h"

#include "protocol/call_step.h"
#include "protocol/procedures.h"

namespace taskstest {
namespace {

// The log is global because the observer is a plain function and has no fixture to reach.
std::mutex observed_mutex;
std::vector<std::pair<uint32_t, int32_t>> observed;

void observe(uint32_t procedure, const oncrpc::Timeout& timeout) {
  std::lock_guard<std::mutex> lock(observed_mutex);
  observed.emplace_back(procedure, timeout.seconds);
}

}  // namespace

std::vector<std::pair<uint32_t, int32_t>> observed_calls() {
  std::lock_guard<std::mutex> lock(observed_mutex);
  return observed;
}

void clear_observed_calls() {
  std::lock_guard<std::mutex> lock(observed_mutex);
  observed.clear();
}

FakeServerTest::FakeServerTest() {
  // Every status procedure of the family answers 0 unless a test says else.
  for (uint32_t p :
       {talvane::kProcStopExternalTasks, talvane::kProcProgramsUnmap, talvane::kProcStopSubSystem,
        talvane::kProcStartTaskByName, talvane::kProcStopTaskByName, talvane::kProcStartTask,
        talvane::kProcAddTask, talvane::kProcRemoveTask, talvane::kProcUpdateTask})
    fake.reply(p, words({0}));
  // An empty list: dataSize 0, status 0, no bytes.
  fake.reply(talvane::kProcGetTaskList, words({1, 0, 0, 0}));
  fake.reply(talvane::kProcGetSubSysList, words({1, 0, 0, 0}));
  // Emptied before the observer is installed, so the log starts with this test's own calls.
  clear_observed_calls();
  talvane::testing::set_call_observer(observe);
}

FakeServerTest::~FakeServerTest() { talvane::testing::set_call_observer(nullptr); }

Bytes FakeServerTest::only_call(uint32_t procedure) {
  std::vector<testsupport::RecordedCall> calls = fake.calls();
  EXPECT_EQ(calls.size(), 1u);
  // The size check above does not end the function, so this keeps calls[0] from reading an empty
  // vector.
  if (calls.empty()) return {};
  EXPECT_EQ(calls[0].procedure, procedure);
  return calls[0].args;
}

}  // namespace taskstest
