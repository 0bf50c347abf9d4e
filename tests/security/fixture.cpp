/*
 * Builds the expected wire bytes and entry records for the security tests, and ties each test to a
 * fake server and a call observer. Creating a fixture empties the process-wide list of observed
 * calls and installs the observer; destroying it removes the observer again. In between, each call
 * adds its procedure and the timeout then in force to that list under a mutex, and tests read it
 * as a copy. What the server received is read separately, from its own recorded calls.
 */
#include "fixture.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/client_state.h"
#include "core/frame.h"
#include "protocol/call_step.h"

namespace securitytest {
namespace {

std::mutex observed_mutex;
std::vector<std::pair<uint32_t, int32_t>> observed;

// Runs on the calling thread inside the frame: the timeout read here is the
// one the call step hands the runtime.
void observe(uint32_t procedure, const oncrpc::Timeout&) {
  std::lock_guard<std::mutex> lock(observed_mutex);
  observed.emplace_back(procedure, talvane::testing::call_timeout().seconds);
}

// A name as long as the field leaves no NUL, and a longer one is cut, so 40 characters in a
// 32-byte field keep the first 32.
template <class Entry>
void fill_name(Entry* e, const std::string& name) {
  std::memset(e->name, 0, sizeof e->name);
  std::memcpy(e->name, name.data(), std::min(name.size(), sizeof e->name));
}

}  // namespace

Bytes present(int32_t value) { return words({1, u(value)}); }
Bytes absent() { return words({0}); }

// Each character takes a four-byte big-endian unit, so "A" becomes 00 00 00 41 and a 32-unit name
// takes 128 bytes.
Bytes name_units(const std::string& name, size_t length) {
  Bytes out;
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
    out = out + Bytes{0, 0, 0, c};
  }
  return out;
}

Bytes right_wire(const std::string& name, int32_t value) {
  return name_units(name, 32) + words({u(value)});
}
Bytes role_wire(const std::string& name, int32_t value1, int32_t value2) {
  return name_units(name, 32) + words({u(value1), u(value2)});
}
Bytes role_ex_wire(const std::string& name, int32_t value1, int32_t value2) {
  return name_units(name, 64) + words({u(value1), u(value2)});
}

RightEntry right(const std::string& name, int32_t value) {
  RightEntry e;
  fill_name(&e, name);
  e.value = value;
  return e;
}
RoleEntry role(const std::string& name, int32_t value1, int32_t value2) {
  RoleEntry e;
  fill_name(&e, name);
  e.value1 = value1;
  e.value2 = value2;
  return e;
}
RoleEntryEx role_ex(const std::string& name, int32_t value1, int32_t value2) {
  RoleEntryEx e;
  fill_name(&e, name);
  e.value1 = value1;
  e.value2 = value2;
  return e;
}

std::vector<std::pair<uint32_t, int32_t>> observed_calls() {
  std::lock_guard<std::mutex> lock(observed_mutex);
  return observed;
}

FakeServerTest::FakeServerTest() {
  {
    std::lock_guard<std::mutex> lock(observed_mutex);
    observed.clear();
  }
  talvane::testing::set_call_observer(observe);
}

FakeServerTest::~FakeServerTest() { talvane::testing::set_call_observer(nullptr); }

void FakeServerTest::server_version(int32_t word) {
  fake.reply(talvane::kProcServerVersion, present(word));
}

std::vector<uint32_t> FakeServerTest::procedures() const {
  std::vector<uint32_t> out;
  for (const testsupport::RecordedCall& c : fake.calls()) out.push_back(c.procedure);
  return out;
}

// Tests that repeat a procedure must clear the recorded calls in between. With several calls the
// check fails and the last arguments are returned; with none, empty bytes.
Bytes FakeServerTest::args_of(uint32_t procedure) const {
  Bytes args;
  int seen = 0;
  for (const testsupport::RecordedCall& c : fake.calls()) {
    if (c.procedure != procedure) continue;
    args = c.args;
    ++seen;
  }
  EXPECT_EQ(seen, 1) << "calls of procedure " << procedure;
  return args;
}

}  // namespace securitytest
