// The byte-recording fake server reached through the library's port
// look-up, the calls that reached the runtime with the call timeout then in
// force, and the wire pieces the expected bytes are written from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "caller_wire.h"
#include "fake_server.h"
#include "protocol/procedures.h"
#include "talvane_admin.h"

namespace securitytest {

using testsupport::Bytes;
using testsupport::counted;
using testsupport::operator+;
using testsupport::words;

constexpr const char* kServer = "127.0.0.1";

// A 32-bit word as it goes on the wire (for negative values).
constexpr uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// An optional integer: present with its value, or absent.
Bytes present(int32_t value);
Bytes absent();

// A fixed character vector of `length` units, `name` NUL-padded.
Bytes name_units(const std::string& name, size_t length);
// Entries in their wire form.
Bytes right_wire(const std::string& name, int32_t value);
Bytes role_wire(const std::string& name, int32_t value1, int32_t value2);
Bytes role_ex_wire(const std::string& name, int32_t value1, int32_t value2);

// Entry records filled from a name (NUL-padded) and values.
RightEntry right(const std::string& name, int32_t value);
RoleEntry role(const std::string& name, int32_t value1, int32_t value2);
RoleEntryEx role_ex(const std::string& name, int32_t value1, int32_t value2);

// (procedure, seconds of the call timeout in force) of every call sent.
std::vector<std::pair<uint32_t, int32_t>> observed_calls();

class FakeServerTest : public ::testing::Test {
 protected:
  FakeServerTest();
  ~FakeServerTest() override;

  // Procedure 33 answers with this version word.
  void server_version(int32_t word);
  // The procedures of every call the fake server received, in order.
  std::vector<uint32_t> procedures() const;
  // The argument bytes of the only call of `procedure`, after checking
  // there was exactly one.
  Bytes args_of(uint32_t procedure) const;

  testsupport::FakeServer fake;
  testsupport::PmapOverride pmap{fake.port()};
  testsupport::CallerWire wire = testsupport::caller_wire();
};

}  // namespace securitytest
