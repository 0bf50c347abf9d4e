// Every allocation that an export makes inside the library, failed in
// turn: the 1st, the 2nd, ... until the export makes no more, for every
// remote export and each older-server path, against the simulator. No
// crash, no leak, and a failure code: -116 where memory ran out inside the
// library or its runtime; -105 where it ran out filling the identity cache
// and -180 where the connection could not be made, as for any such
// failure. Each export runs on a thread of its own, so that the identity
// look-up is among its allocations.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "caller_memory.h"
#include "exports.h"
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
};

// One export on a fresh thread against a simulator as it started (its
// state and version set again), failing allocation `failAt` (0: none).
Outcome run(const hostile::Export& e, long failAt) {
  Outcome r{0, 0};
  EXPECT_TRUE(testsupport::sim_reset());
  EXPECT_TRUE(testsupport::sim_set_version(e.serverVersion != 0 ? e.serverVersion : 2));
  std::thread([&] {
    hostile::CallerMemory memory;
    counting = true;
    made = 0;
    failing = failAt;
    r.code = e.call(memory);
    counting = false;
    r.allocations = made;
  }).join();
  return r;
}

TEST(AllocationFailures, EveryAllocationOfEveryExportFailedInTurn) {
  ASSERT_NE(testsupport::sim_port(), 0) << "needs the simulator";
  int pairs = 0;
  std::map<int32_t, int> codes;
  for (const hostile::Export& e : hostile::remote_exports()) {
    SCOPED_TRACE(e.name);
    // Call memory may keep a block from one export to the next: a first
    // run leaves it as the export itself does, so the baseline counts what
    // each later run allocates.
    run(e, 0);
    const Outcome baseline = run(e, 0);
    // A gated export whose version query ran out of memory takes the older
    // path, as after any failed query: it may succeed there, or (the
    // refresh) refuse with -173. The version query itself answers 0.
    const bool gated = e.versionQuery || e.serverVersion != 0;
    for (long n = 1; n <= baseline.allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                   std::to_string(baseline.allocations));
      ++pairs;
      const Outcome failed = run(e, n);
      ++codes[failed.code];
      if (!(gated && (failed.code == 0 || failed.code == -173))) {
        EXPECT_TRUE(failed.code == -116 || failed.code == -105 || failed.code == -180)
            << "code " << failed.code;
      }
      EXPECT_FALSE(hostile::leaked_since_last_check()) << "leaked";
      EXPECT_EQ(run(e, 0).code, baseline.code) << "the export right after";
    }
  }
  std::printf("allocation failures: %d (export, failure point) pairs tried;", pairs);
  for (const auto& [code, count] : codes) std::printf(" %d: %d", code, count);
  std::printf("; leak checks %s\n",
              hostile::leak_checks_available() ? "on" : "off (no LeakSanitizer)");
  std::fflush(stdout);
  EXPECT_GT(codes[-116], 0);
}

}  // namespace
