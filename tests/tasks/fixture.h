// A byte-recording fake server reached through the library's port look-up,
// the calls that reached the runtime with the timeout on their handle, and
// the credential items the calling thread sends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "caller_wire.h"
#include "fake_server.h"

namespace taskstest {

using testsupport::Bytes;
using testsupport::words;
using testsupport::operator+;

constexpr const char* kServer = "127.0.0.1";

// (procedure, seconds of the handle's timeout) of every call step sent.
std::vector<std::pair<uint32_t, int32_t>> observed_calls();
void clear_observed_calls();

class FakeServerTest : public ::testing::Test {
 protected:
  FakeServerTest();
  ~FakeServerTest() override;

  // The argument bytes of the only call made, after checking its number.
  Bytes only_call(uint32_t procedure);

  testsupport::FakeServer fake;
  testsupport::PmapOverride pmap{fake.port()};
  testsupport::CallerWire wire = testsupport::caller_wire();
};

}  // namespace taskstest
