// Every allocation that an export makes inside the library, failed in
// turn: the 1st, the 2nd, ... until the export makes no more, for every
// remote export and each older-server path, against the simulator, by
// address and by a name the resolver looks up ("localhost", from
// /etc/hosts). No crash, no leak, a failure code (-116 where memory ran out
// inside the library or its runtime, the version query and the gate
// included; -105 where it ran out filling the identity cache and -180
// where the connection could not be made, as for any such failure), and
// not a byte of the caller's memory written but the export's presets.
// Each export runs on a thread of its own, so that the identity look-up is
// among its allocations.
//
// Allocations inside the C library itself (its resolver, its user
// look-up) are not failed: the resolver then falls back to DNS, which no
// test may reach (see the known limits in doc/library.md).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "caller_memory.h"
#include "exports.h"
#include "fake_server.h"
#include "sim_control.h"
#include "talvane_admin.h"

namespace {

thread_local bool counting = false;
thread_local long made = 0;     // allocations so far in this run
thread_local long failing = 0;  // the allocation that fails; 0: none

bool fail_this_one() {
  if (!counting) return false;
  if (++made != failing) return false;
  errno = ENOMEM;
  return true;
}

}  // namespace

// The library's and the runtime's malloc, calloc and realloc (renamed in
// their copies for this binary).
extern "C" void* talvane_seam_malloc(size_t size) {
  return fail_this_one() ? nullptr : std::malloc(size);
}
extern "C" void* talvane_seam_calloc(size_t count, size_t size) {
  return fail_this_one() ? nullptr : std::calloc(count, size);
}
extern "C" void* talvane_seam_realloc(void* block, size_t size) {
  return fail_this_one() ? nullptr : std::realloc(block, size);
}

namespace {

struct Outcome {
  int32_t code;
  long allocations;
  std::vector<uint8_t> contents;  // every caller block, afterwards
  std::vector<int32_t> integers;
  std::string damage;
};

// One export on a fresh thread, failing allocation `failAt` (0: none).
Outcome call(const hostile::Export& e, long failAt) {
  Outcome r{0, 0, {}, {}, {}};
  std::thread([&] {
    hostile::CallerMemory memory;
    counting = true;
    made = 0;
    failing = failAt;
    r.code = e.call(memory);
    counting = false;
    r.allocations = made;
    r.contents = memory.contents();
    r.integers = memory.integers();
    r.damage = memory.damage();
  }).join();
  return r;
}

// The same against a simulator as it started (its state and version set
// again).
Outcome run(const hostile::Export& e, long failAt) {
  EXPECT_TRUE(testsupport::sim_reset());
  EXPECT_TRUE(testsupport::sim_set_version(e.serverVersion != 0 ? e.serverVersion : 2));
  return call(e, failAt);
}

// What a failed call leaves of the caller's memory: the export against a
// port where nothing listens writes its presets, and nothing else.
Outcome unreached(const hostile::Export& e) {
  testsupport::PmapOverride nowhere(testsupport::closed_port());
  Outcome r = call(e, 0);
  EXPECT_EQ(r.code, -180) << "the reference of a failed call";
  return r;
}

// Every failure point of every export naming `host`; the pairs tried, and
// the count of each code seen, added to *codes.
int sweep(const char* host, const std::vector<hostile::Export>& exports,
          std::map<int32_t, int>* codes) {
  hostile::set_target(host);
  int pairs = 0;
  for (const hostile::Export& e : exports) {
    SCOPED_TRACE(e.name + " on " + host);
    // Call memory may keep a block from one export to the next: a first
    // run leaves it as the export itself does, so the baseline counts what
    // each later run allocates.
    run(e, 0);
    const Outcome baseline = run(e, 0);
    const Outcome reference = unreached(e);
    for (long n = 1; n <= baseline.allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                   std::to_string(baseline.allocations));
      ++pairs;
      const Outcome failed = run(e, n);
      ++(*codes)[failed.code];
      EXPECT_TRUE(failed.code == -116 || failed.code == -105 || failed.code == -180)
          << "code " << failed.code;
      EXPECT_EQ(failed.damage, "");
      EXPECT_EQ(failed.integers, reference.integers) << "a failed call changed a caller integer";
      EXPECT_EQ(failed.contents, reference.contents) << "a failed call wrote caller memory";
      EXPECT_FALSE(hostile::leaked_since_last_check()) << "leaked";
      EXPECT_EQ(run(e, 0).code, baseline.code) << "the export right after";
    }
  }
  hostile::set_target("127.0.0.1");
  return pairs;
}

TEST(AllocationFailures, EveryAllocationOfEveryExportFailedInTurn) {
  ASSERT_NE(testsupport::sim_port(), 0) << "needs the simulator";
  std::map<int32_t, int> codes;
  const std::vector<hostile::Export> exports = hostile::remote_exports();
  int pairs = sweep("127.0.0.1", exports, &codes);
  // By name: a plain export, a gated one and its older path, a list.
  std::vector<hostile::Export> named;
  for (const hostile::Export& e : exports)
    if (e.name == "CheckRemoteAllStatuses" || e.name == "GetRemoteRolesListEx" ||
        e.name == "GetRemoteRolesListEx (older server)" ||
        e.name == "GetRemoteTskServerRPCServerVersion")
      named.push_back(e);
  EXPECT_EQ(named.size(), 4u);
  pairs += sweep("localhost", named, &codes);
  std::printf("allocation failures: %d (export, failure point) pairs tried;", pairs);
  for (const auto& [code, count] : codes) std::printf(" %d: %d", code, count);
  std::printf("; leak checks %s\n",
              hostile::leak_checks_available() ? "on" : "off (no LeakSanitizer)");
  std::fflush(stdout);
  EXPECT_GT(codes[-116], 0);
}

}  // namespace
