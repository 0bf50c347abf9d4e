// The exact argument bytes of every task procedure, written out as words,
// and the timeout each call runs with.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/client_state.h"
#include "core/frame.h"
#include "fixture.h"
#include "protocol/procedures.h"
#include "talvane_admin.h"

using namespace taskstest;
using testsupport::hex;

namespace {

using Observed = std::vector<std::pair<uint32_t, int32_t>>;

// A test joins wire.lengths, the text lengths of its call, wire.body and the call's own fields, in
// that order. A request without texts has nothing between the two wire parts.
class RequestBytes : public FakeServerTest {
 protected:
  // Runs one export against a fresh record of calls and checks its bytes
  // and the timeout its call ran with; the standing 60 s is back after it.
  template <class Call>
  void expect_call(Call call, uint32_t procedure, const Bytes& expected, int32_t seconds) {
    // A test may come here several times, and a call left over from the round before would break
    // the one-element comparison below.
    fake.clear_calls();
    clear_observed_calls();
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(hex(only_call(procedure)), hex(expected));
    EXPECT_EQ(observed_calls(), (Observed{{procedure, seconds}}));
    EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
    EXPECT_EQ(talvane::testing::call_timeout().microseconds, 0);
  }
};

using NamedExport = int32_t(TALVANE_ADMIN_CALL*)(const char*, int32_t, int32_t, int16_t,
                                                 const char*, uint32_t);

// One set of cases can drive all three exports because they share a signature and a layout; only
// the procedure number differs.
const struct {
  const char* name;
  NamedExport call;
  uint32_t procedure;
} kNamedExports[] = {
    {"StopRemoteSubSystem", StopRemoteSubSystem, talvane::kProcStopSubSystem},
    {"StartRemoteTaskByName", StartRemoteTaskByName, talvane::kProcStartTaskByName},
    {"StopRemoteTaskByName", StopRemoteTaskByName, talvane::kProcStopTaskByName},
};

// Name and count are passed on separately, so a case can give a count that differs from the
// string's length. The expected bytes come in two pieces because wire.body stands between them.
struct NamedCase {
  const char* what;
  const char* name;
  uint32_t count;
  int32_t option;
  int16_t shortOption;
  Bytes nameLength;  // item 3
  Bytes fields;      // items 7 to 9
};

// The fields are option, shortOption, count and the name bytes, filled with zeros to a four-byte
// unit: T1 with count 3 becomes 54 31 00 and one fill byte, 0x54310000. Count 0 sends no name
// bytes although the pointer is not null, and the empty string with count 1 sends its NUL as one
// zero word.
std::vector<NamedCase> named_cases() {
  return {
      {"two letters and the NUL", "T1", 3, 7, 0, words({3}), words({7, 0, 3, 0x54310000})},
      {"count 0", "T1", 0, 0, 0, words({0}), words({0, 0, 0})},
      {"shortOption 1, option -1", "A", 2, -1, 1, words({2}),
       words({0xFFFFFFFF, 1, 2, 0x41000000})},
      {"negative shortOption sign-extended", "", 1, 0, -2, words({1}),
       words({0, 0xFFFFFFFE, 1, 0})},
      {"count without a NUL, a whole unit", "ABCD", 4, 1, 32767, words({4}),
       words({1, 0x7FFF, 4, 0x41424344})},
  };
}

TEST_F(RequestBytes, NamedActionsSendTheNameLengthTwiceAndAlike) {
  for (const NamedCase& c : named_cases()) {
    Bytes expected = wire.lengths + c.nameLength + wire.body + c.fields;
    for (const auto& e : kNamedExports) {
      SCOPED_TRACE(std::string(c.what) + " / " + e.name);
      expect_call([&] { return e.call(kServer, 0, c.option, c.shortOption, c.name, c.count); },
                  e.procedure, expected, 3600);
    }
  }
}

TEST_F(RequestBytes, NamedActionWithoutNameBytesSendsNothing) {
  // A count with no bytes behind it cannot be encoded: refused, not sent.
  EXPECT_EQ(StartRemoteTaskByName(kServer, 0, 0, 0, nullptr, 5), TALVANE_ADMIN_E_ENCODE);
  EXPECT_TRUE(fake.calls().empty());
  // A start by name that is sent runs with 3600 s; the refused one must leave the standing value
  // in place as well.
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
}

TEST_F(RequestBytes, ValueRequestsCarryOptionLast) {
  expect_call([] { return StopRemoteExternalTasks(kServer, 0, -1); },
              talvane::kProcStopExternalTasks, wire.lengths + wire.body + words({0xFFFFFFFF}),
              3600);
  expect_call([] { return RequestRemotePrograms2Unmap(kServer, 0, 7); },
              talvane::kProcProgramsUnmap, wire.lengths + wire.body + words({7}), 3600);
}

// A size that is given travels as the word 1 and then its value, a null size pointer as the single
// word 0. So {2, 1, 1, 256} reads as the two options, present, 256.
TEST_F(RequestBytes, ListRequestsSendTheRoomAsOptionalSize) {
  char buffer[256];
  int32_t size = 256;
  expect_call([&] { return GetRemoteTaskList(kServer, 0, 2, 1, buffer, &size); },
              talvane::kProcGetTaskList, wire.lengths + wire.body + words({2, 1, 1, 256}), 60);
  expect_call([&] { return GetRemoteTaskList(kServer, 0, 0, -1, buffer, nullptr); },
              talvane::kProcGetTaskList, wire.lengths + wire.body + words({0, 0xFFFFFFFF, 0}), 60);
  // Set again because the list exports write a size back through this pointer, and the next
  // request must carry 256.
  size = 256;
  expect_call([&] { return GetRemoteSubSysList(kServer, 0, 2, buffer, &size); },
              talvane::kProcGetSubSysList, wire.lengths + wire.body + words({2, 1, 256}), 60);
  expect_call([&] { return GetRemoteSubSysList(kServer, 0, 3, buffer, nullptr); },
              talvane::kProcGetSubSysList, wire.lengths + wire.body + words({3, 0}), 60);
}

// "T1" with its NUL (3) and "run.exe a" with its NUL (10).
const char kName[] = "T1";
const char kCommand[] = "run.exe a";
const Bytes kNameItem = words({3, 0x54310000});
// Ten bytes take three words; the last holds the letter a, the NUL and two fill bytes.
const Bytes kCommandItem = words({10, 0x72756E2E, 0x65786520, 0x61000000});

// Seven lengths are listed here, the others come with wire.lengths. A null text with count 0 still
// holds its place twice: a zero among the lengths and a zero count among the texts.
TEST_F(RequestBytes, DefinitionLeadsWithAllNineLengths) {
  Bytes lengths = words({3, 10, 0, 0, 0, 0, 0});
  Bytes texts = kNameItem + kCommandItem + words({0, 0, 0, 0, 0});
  Bytes expected = wire.lengths + lengths + wire.body + words({5, 1}) + texts;
  expect_call(
      [] {
        return StartRemoteTask(kServer, 0, 5, 1, kName, 3, kCommand, 10, nullptr, 0, nullptr, 0,
                               nullptr, 0, nullptr, 0, nullptr, 0);
      },
      talvane::kProcStartTask, expected, 3600);
  // The same definition updates with byte-identical arguments, at 60 s.
  expect_call(
      [] {
        return UpdateRemoteTask(kServer, 0, 5, 1, kName, 3, kCommand, 10, nullptr, 0, nullptr, 0,
                                nullptr, 0, nullptr, 0, nullptr, 0);
      },
      talvane::kProcUpdateTask, expected, 60);
  // Adding puts the position between shortOption and the texts.
  expect_call(
      [] {
        return AddRemoteTaskToList(kServer, 0, 5, 1, -1, kName, 3, kCommand, 10, nullptr, 0,
                                   nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
      },
      talvane::kProcAddTask, wire.lengths + lengths + wire.body + words({5, 1, 0xFFFFFFFF}) + texts,
      60);
}

TEST_F(RequestBytes, DefinitionTextsKeepTheirOrder) {
  // Lengths or contents differ between the texts, so two that changed places would show. "333" and
  // its NUL fill a word exactly and need no fill byte, while the null text before "5" leaves only
  // its zeros.
  Bytes expected = wire.lengths + words({3, 10, 2, 3, 4, 0, 2}) + wire.body +
                   words({0, 0xFFFFFFFE}) + kNameItem + kCommandItem + words({2, 0x31000000}) +
                   words({3, 0x32320000}) + words({4, 0x33333300}) + words({0}) +
                   words({2, 0x35000000});
  expect_call(
      [] {
        return StartRemoteTask(kServer, 0, 0, -2, kName, 3, kCommand, 10, "1", 2, "22", 3, "333", 4,
                               nullptr, 0, "5", 2);
      },
      talvane::kProcStartTask, expected, 3600);
}

// Option is followed directly by the name here, where the named actions have shortOption between
// them.
TEST_F(RequestBytes, RemoveSendsTheNameWithoutShortOption) {
  expect_call([] { return RemoveRemoteTask(kServer, 0, 9, kName, 3); }, talvane::kProcRemoveTask,
              wire.lengths + words({3}) + wire.body + words({9}) + kNameItem, 60);
}

}  // namespace
