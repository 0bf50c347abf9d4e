// admin_bench: the library against a libtirpc client and against the
// floor, in one run on loopback; then system calls and heap use per
// export. See bench/README.md.
//
//   admin_bench [--as-root] [--costs-only] [--keep-callgrind=DIR] [--benchmark_* flags]
//
// --costs-only skips the timed benchmarks and the system call counts and
// prints only instructions and heap against the floor; --keep-callgrind
// leaves each driver's profile of 15 exports in DIR/MODE.callgrind, for
// callgrind_annotate.
//
// As root it first becomes uid/gid 65534 (nobody): as root libtirpc binds
// every client socket to a reserved port, which would make the baseline
// slower than what an ordinary user gets. --as-root keeps root.
#include <benchmark/benchmark.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bare.h"
#include "baseline.h"
#include "counting.h"
#include "harness.h"
#include "list_server.h"
#include "oncrpc/big_endian.h"
#include "oncrpc/pmap.h"
#include "oncrpc/xdr.h"
#include "protocol/record_items.h"
#include "protocol/security_records.h"
#include "talvane_admin.h"

// Runs as one of two things. With --driver it makes n calls of one kind and exits; otherwise it
// starts the servers, checks that the clients agree, times them, and starts itself again under
// strace and valgrind to count. The system portmapper holds one mapping of the admin program,
// shared by everything here, so each measurement first points it at the simulator or the list
// server. set_up must come before check_results, and both before any measurement. Collector keeps
// seconds by function name, and print_timing looks them up by the same names.
extern char** environ;

namespace {

using bench::kHost;
using bench::kRoleCount;

constexpr uid_t kNobody = 65534;
// A caller's array as large as the console and the layers grow theirs to.
constexpr uint32_t kWideRoom = 65536;

// Built once by set_up, so that the timed loops pay for none of it. It lives on main's stack and
// is reached through ctx, because a benchmark function is handed nothing but its State.
struct Context {
  bench::Simulator sim;
  bench::ListServer lists;
  bench::CallerNames names;
  bare::Requests bareRequests;
  bare::RolesRequests rolesRequests;      // the floor's, for a room of kRoleCount
  bare::RolesRequests wideRolesRequests;  // and of kWideRoom
  // The list server is started with this same encoded reply, and the decode benchmarks read it
  // straight from here, so both kinds of measurement work on identical bytes.
  std::vector<uint8_t> rolesReply;
  std::vector<RoleEntryEx> roles;
  // The packed size fill_task_list reported. The task list calls compare the size they get with
  // it, so a short reply counts as a failure and not as a fast call.
  int32_t taskListSize = 0;
  // Path of this executable, which strace and valgrind are given to run as the driver.
  std::string self;
};

// Set only while main's Context is alive. It stays null in a --driver run, so driver must not call
// helpers that read it, such as tirpc_check.
Context* ctx = nullptr;
std::string keepCallgrind;  // --keep-callgrind's directory, or empty

// ---- one export each way ----

bool ours_check(int32_t* word) { return CheckRemoteAllStatuses(kHost, 0, word) == 0; }

bool tirpc_check(int32_t* word) {
  return baseline::check_all_statuses(kHost, ctx->names, word) == 0;
}

// count goes in as the room in entries and comes back as the number received. Anything but exactly
// kRoleCount is a failure, so a partial list can't pass for a quick one.
bool ours_roles(std::vector<RoleEntryEx>& out) {
  int32_t count = static_cast<int32_t>(out.size());
  int32_t total = 0;
  return GetRemoteRolesListEx(kHost, 0, &count, out.data(), &total) == 0 &&
         count == static_cast<int32_t>(kRoleCount);
}

bool tirpc_roles(std::vector<RoleEntryEx>& out) {
  int32_t count = static_cast<int32_t>(out.size());
  int32_t total = 0;
  return baseline::roles_list_ex(kHost, &count, out.data(), &total) == 0 &&
         count == static_cast<int32_t>(kRoleCount);
}

// The floor of the roles list, for the room `out` gives.
bool floor_roles(std::vector<RoleEntryEx>& out) {
  // The room is part of the prepared request, and only two were prepared. `out` must therefore
  // hold kRoleCount or kWideRoom entries; a size other than kWideRoom gets the request made for
  // kRoleCount.
  const bare::RolesRequests& requests =
      out.size() == kWideRoom ? ctx->wideRolesRequests : ctx->rolesRequests;
  int32_t count = 0;
  int32_t total = 0;
  return bare::roles_list_ex(requests, oncrpc::kPortmapperPort, out.data(),
                             static_cast<uint32_t>(out.size()), &count, &total) &&
         count == static_cast<int32_t>(kRoleCount);
}

// size goes in as the buffer's room in bytes (2 MiB for the callers here) and comes back as the
// list's packed size, which must equal the one measured during set-up.
bool ours_tasks(std::vector<char>& buffer) {
  int32_t size = static_cast<int32_t>(buffer.size());
  return GetRemoteTaskList(kHost, 0, 0, 0, buffer.data(), &size) == 0 && size == ctx->taskListSize;
}

bool tirpc_tasks(std::vector<char>& buffer) {
  int32_t size = static_cast<int32_t>(buffer.size());
  return baseline::task_list(kHost, ctx->names, buffer.data(), &size) == 0 &&
         size == ctx->taskListSize;
}

// ---- decoding the roles reply from memory ----

RoleEntryEx* decodeInto = nullptr;
// Gives the decoder the caller's array whatever size it asks for. That holds only because
// ours_decode states a room of kRoleCount and its callers pass arrays of that many entries. The
// target is a global because the function receives nothing but a size.
void* decode_into(size_t) { return decodeInto; }

int32_t ours_decode(const std::vector<uint8_t>& bytes, RoleEntryEx* entries) {
  decodeInto = entries;  // decoded in place
  const talvane::EntryListDecoding decoding{kRoleCount, decode_into};
  talvane::EntryListReply reply{};
  reply.kind = &talvane::kRoleEntriesEx;
  reply.decoding = &decoding;
  oncrpc::XdrStream xs;
  oncrpc::xdr_memory_decoder(&xs, bytes.data(), bytes.size());
  bool ok = talvane::xdr_EntryListReply(&xs, &reply);
  // The count is read before the reply is freed; -1 stands for a reply that didn't decode, which
  // can't be mistaken for kRoleCount.
  int32_t count = ok ? static_cast<int32_t>(reply.entriesLength) : -1;
  oncrpc::xdr_free(talvane::xdr_as_proc<talvane::xdr_EntryListReply>, &reply);
  return count;
}

// The least decoding can do: one plain loop from the bytes to the records.
// Layout: status, present flag, count, the array (count, entries),
// present flag, total.
int32_t raw_decode(const std::vector<uint8_t>& bytes, RoleEntryEx* entries) {
  const uint8_t* p = bytes.data();
  // Four 32-bit words come before the entries: status at 0, present flag at 4, count at 8 and the
  // array's own length at 12. So the length is read at offset 12 and the entries begin at 16.
  uint32_t n = oncrpc::load_be32(p + 12);
  // n is held to the caller's array before it is used in the product, and the product is formed in
  // size_t so that it is compared with the buffer's size at full width.
  if (n > kRoleCount || bytes.size() < 16 + size_t{n} * bare::kRoleEntryExWire) return -1;
  p += 16;
  for (uint32_t i = 0; i < n; ++i, p += bare::kRoleEntryExWire)
    bare::role_from_wire(p, &entries[i]);
  return static_cast<int32_t>(n);
}

// Compares whole records byte for byte, so unused bytes inside a record count too. The length
// comes from b: for an array of 65,536 entries only the first 10,000 are compared.
bool same_entries(const RoleEntryEx* a, const std::vector<RoleEntryEx>& b) {
  return std::memcmp(a, b.data(), b.size() * sizeof(RoleEntryEx)) == 0;
}

// ---- benchmarks ----

void round_trip(benchmark::State& state, bool (*call)(int32_t*)) {
  // SkipWithError marks the run as failed but doesn't leave a range-based loop, hence the break
  // after it here and in the other loops.
  for (auto _ : state) {
    int32_t word = 0;
    if (!call(&word)) {
      state.SkipWithError("the export failed");
      break;
    }
    // Makes the compiler treat word as used, so that the work that produced it can't be dropped.
    benchmark::DoNotOptimize(word);
  }
}

void BM_RoundTripOursSystemPortmapper(benchmark::State& state) {
  // Each benchmark sets the mapping itself because interleaved repetitions run in random order,
  // and a list benchmark may have pointed it at the list server just before. Asking again for the
  // port already mapped costs nothing.
  bench::map_admin_program(ctx->sim.port());
  bench::use_system_portmapper();
  round_trip(state, ours_check);
}

void BM_RoundTripOursOverride(benchmark::State& state) {
  bench::use_portmapper_at(ctx->sim.port());
  round_trip(state, ours_check);
  // The look-up must go back to the system portmapper: the list benchmarks change only the mapping
  // there, and would otherwise be led to the simulator instead of the list server.
  bench::use_system_portmapper();
}

// Its look-up goes through the system portmapper's mapping. print_timing uses this one figure as
// the libtirpc column of both round-trip rows.
void BM_RoundTripLibtirpc(benchmark::State& state) {
  bench::map_admin_program(ctx->sim.port());
  round_trip(state, tirpc_check);
}

void BM_RoundTripFloorSystemPortmapper(benchmark::State& state) {
  bench::map_admin_program(ctx->sim.port());
  for (auto _ : state) {
    int32_t word = 0;
    if (!bare::check_all_statuses(ctx->bareRequests, oncrpc::kPortmapperPort, &word)) {
      state.SkipWithError("the exchange failed");
      break;
    }
    benchmark::DoNotOptimize(word);
  }
}

// The look-up port is passed as an argument, so this one neither changes the mapping nor needs the
// override, and has nothing to restore.
void BM_RoundTripFloorOverride(benchmark::State& state) {
  for (auto _ : state) {
    int32_t word = 0;
    if (!bare::check_all_statuses(ctx->bareRequests, ctx->sim.port(), &word)) {
      state.SkipWithError("the exchange failed");
      break;
    }
    benchmark::DoNotOptimize(word);
  }
}

// Shared loop of the end-to-end list benchmarks. The buffer is allocated by the caller before
// timing starts; `wire` is the size of one list in bytes and serves only the throughput figure.
template <class Buffer>
void list_call(benchmark::State& state, bool (*call)(Buffer&), Buffer& buffer, size_t wire) {
  for (auto _ : state) {
    if (!call(buffer)) {
      state.SkipWithError("the export failed");
      break;
    }
    // Forces the compiler to assume the buffer is read here, so that writes into it count as
    // needed in every iteration.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire));
}

// The 10,000-entry roles list from the list server, into a caller's
// array of `room` entries.
void roles_list(benchmark::State& state, bool (*call)(std::vector<RoleEntryEx>&), uint32_t room) {
  // The long roles list comes from the list server, not the simulator, so the mapping has to
  // change before the first call.
  bench::map_admin_program(ctx->lists.port());
  std::vector<RoleEntryEx> out(room);
  list_call(state, call, out, ctx->rolesReply.size());
}

void BM_Roles10kOurs(benchmark::State& state) { roles_list(state, ours_roles, kRoleCount); }
void BM_Roles10kOursWide(benchmark::State& state) { roles_list(state, ours_roles, kWideRoom); }
void BM_Roles10kFloor(benchmark::State& state) { roles_list(state, floor_roles, kRoleCount); }
void BM_Roles10kFloorWide(benchmark::State& state) { roles_list(state, floor_roles, kWideRoom); }
void BM_Roles10kLibtirpc(benchmark::State& state) { roles_list(state, tirpc_roles, kRoleCount); }

// Decodes the encoded reply held in ctx, with no socket involved. The output array is made once
// outside the loop, so its allocation isn't timed.
void decode(benchmark::State& state,
            int32_t (*routine)(const std::vector<uint8_t>&, RoleEntryEx*)) {
  std::vector<RoleEntryEx> out(kRoleCount);
  for (auto _ : state) {
    if (routine(ctx->rolesReply, out.data()) != static_cast<int32_t>(kRoleCount)) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ctx->rolesReply.size()));
}

// Fits the libtirpc decoder to the signature that decode and check_results expect of all three
// routines.
int32_t tirpc_decode(const std::vector<uint8_t>& bytes, RoleEntryEx* entries) {
  return baseline::decode_roles(bytes.data(), bytes.size(), entries, kRoleCount);
}

void BM_Roles10kDecodeOurs(benchmark::State& state) { decode(state, ours_decode); }
void BM_Roles10kDecodeLibtirpc(benchmark::State& state) { decode(state, tirpc_decode); }
void BM_Roles10kDecodeFloor(benchmark::State& state) { decode(state, raw_decode); }

void BM_TaskList1MiBOurs(benchmark::State& state) {
  bench::map_admin_program(ctx->sim.port());
  std::vector<char> buffer(bench::kTaskListRoom);
  list_call(state, ours_tasks, buffer, static_cast<size_t>(ctx->taskListSize));
}

void BM_TaskList1MiBLibtirpc(benchmark::State& state) {
  bench::map_admin_program(ctx->sim.port());
  std::vector<char> buffer(bench::kTaskListRoom);
  list_call(state, tirpc_tasks, buffer, static_cast<size_t>(ctx->taskListSize));
}

// ---- the results, kept for the table ----

class Collector : public benchmark::ConsoleReporter {
 public:
  // Stores what the table needs, then passes all the runs, failed ones included, to the console
  // reporter, so the usual output still appears.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A failed run leaves no time behind, so its cell prints as a dash, and its name in failed_
      // makes main return 1.
      if (run.error_occurred) {
        failed_.push_back(run.benchmark_name());
        continue;
      }
      // With repetitions the median stands for the benchmark; without, the run.
      std::string name = run.run_name.function_name;
      // The adjusted time is per iteration in the run's own unit, so dividing by the unit's
      // multiplier gives seconds: 250 us over 1e6 is 0.00025.
      double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) {
        // The other aggregates, such as mean and standard deviation, arrive under the same
        // function name and would overwrite the median if they were stored.
        if (run.aggregate_name == "median") seconds_[name] = seconds;
      } else if (!repeated_) {
        seconds_[name] = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // To be set before the benchmarks run. With repetitions the single runs are left out of the
  // table, so that only the median is stored under a name.
  void set_repeated(bool repeated) { repeated_ = repeated; }
  // 0 means that no time was stored, for example because a filter left the benchmark out. us and
  // ratio turn it into a dash.
  double seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }
  const std::vector<std::string>& failed() const { return failed_; }

 private:
  // Keyed by the bare function name, without suffixes such as /real_time that the full benchmark
  // name carries.
  std::map<std::string, double> seconds_;
  std::vector<std::string> failed_;
  bool repeated_ = false;
};

// ---- counting ----

struct SyscallCount {
  // -1 means not counted and is printed as n/a, which keeps it apart from a true count of 0.
  double total = -1;
  double signalMask = -1;
};

// strace -c's table: the calls column of one syscall's row, or of "total".
double strace_calls(const std::string& file, const std::string& row) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // The errors column is blank when no call failed, so a row has five or six words. The name is
    // therefore matched as the last word, and the calls are taken from the fourth: "12.50 0.000010
    // 1 10 2 connect" gives 10.
    if (w.size() >= 5 && w.back() == row) return std::strtod(w[3].c_str(), nullptr);
  }
  // strace lists only the calls that were made, so a missing syscall row means 0. A missing total
  // row means there was no table at all, hence -1.
  return row == "total" ? -1 : 0;
}

// Takes the arguments by value because argv needs writable strings; its pointers reach into args,
// which must stay unchanged until the spawn. True only if the program started, ended normally and
// returned 0, so a driver whose export failed is reported as false.
bool run_and_wait(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // The child gets this process's environment as it is at this moment, so a setting changed there
  // before the call applies to the driver as well.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// System calls of one export: the driver under strace -c, n and n + 10
// exports, the difference over ten (start-up and exit cancel out).
SyscallCount count_syscalls(const std::string& mode) {
  SyscallCount result;
  char path[] = "/tmp/admin_bench_strace_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return result;
  // mkstemp is used only to reserve a unique name; strace opens the file by its path.
  close(fd);
  double totals[2];
  double masks[2];
  // If one export gives 300 calls in total and eleven give 800, the result is (800 - 300) / 10 =
  // 50. The first export's one-off work is in both runs and drops out too.
  const int counts[2] = {1, 11};
  for (int i = 0; i < 2; ++i) {
    // -f follows threads and children as well, and -c writes a table of counts instead of a trace.
    if (!run_and_wait({"strace", "-f", "-c", "-o", path, ctx->self, "--driver", mode,
                       std::to_string(counts[i]), std::to_string(ctx->sim.port())})) {
      unlink(path);
      return result;
    }
    totals[i] = strace_calls(path, "total");
    masks[i] = strace_calls(path, "rt_sigprocmask");
  }
  unlink(path);
  // Only the totals can show a failure: a missing rt_sigprocmask row reads as 0, which is a valid
  // count.
  if (totals[0] < 0 || totals[1] < 0) return result;
  result.total = (totals[1] - totals[0]) / 10;
  result.signalMask = (masks[1] - masks[0]) / 10;
  return result;
}

// Instructions of one export: the driver under callgrind, n and n + 10
// exports, the difference over ten (start-up and exit cancel out).
double count_instructions(const std::string& mode) {
  char path[] = "/tmp/admin_bench_callgrind_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  double totals[2] = {-1, -1};
  const int counts[2] = {5, 15};
  // Both runs write to the same path, the one with 15 exports last, so that is the profile left
  // for --keep-callgrind. If a run fails, its total stays -1 and the result is -1.
  for (int i = 0; i < 2; ++i) {
    if (!run_and_wait({"valgrind", "-q", "--tool=callgrind",
                       std::string("--callgrind-out-file=") + path, ctx->self, "--driver", mode,
                       std::to_string(counts[i]), std::to_string(ctx->sim.port())}))
      break;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      // Either line carries the event total after its colon, and the last one found counts. strtod
      // skips the blanks, so "totals: 1234567" gives 1234567.
      if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
        totals[i] = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
  }
  if (!keepCallgrind.empty() && totals[1] >= 0) {
    const std::string kept = keepCallgrind + "/" + mode + ".callgrind";
    if (std::rename(path, kept.c_str()) != 0) std::perror(kept.c_str());
  }
  // After a successful rename nothing is left under this name and the unlink simply fails; in the
  // other cases it removes the temporary file.
  unlink(path);
  if (totals[0] < 0 || totals[1] < 0) return -1;
  return (totals[1] - totals[0]) / 10;
}

struct HeapUse {
  double allocations = 0;  // per export
  int64_t peakBytes = 0;   // the most held at once beyond what was held before
};

// Calls once uncounted, then n times counted. Allocations are averaged, so 40 over 20 calls gives
// 2, but the peak is the highest of the whole stretch and isn't divided. Memory the first call
// left in place doesn't count towards it.
template <class Call>
HeapUse heap_use(Call call, int n) {
  call();  // first-use work (identity, configuration files) is not per export
  heap_counting_start();
  for (int i = 0; i < n; ++i) call();
  heap_counts c = heap_counting_stop();
  return {static_cast<double>(c.allocations) / n, c.peak};
}

// The peak of one call with no call memory kept from before: what the
// first call of a process holds.
template <class Call>
int64_t cold_peak(Call call) {
  UninitializeTalvaneAdmin();  // gives back the kept block
  // Initialised again before counting starts, so that the library is ready for the call and its
  // initialisation isn't part of the peak. The library is left initialised for the measurements
  // that follow.
  InitializeTalvaneAdmin();
  heap_counting_start();
  call();
  return heap_counting_stop().peak;
}

// ---- the driver strace runs: n exports of one kind ----

bool drop_root();

// The child's side of the counting. The parent must already have mapped the admin program to the
// right server, since only the override mode chooses its own look-up. What is done outside the
// loop is the same for both counts and cancels in the difference. Returns 1 at the first failed
// export.
int driver(const std::string& mode, int n, uint16_t simPort) {
  // There is no --as-root here: a driver started as root becomes uid 65534 in any case.
  if (!drop_root()) return 1;
  InitializeTalvaneAdmin();
  bench::CallerNames names = bench::caller_names();
  if (mode == "ours-7-override") bench::use_portmapper_at(simPort);
  // "ours-37-wide" ends in -wide and gets 65,536 entries, "ours-37" gets 10,000. The length test
  // comes first so that the subtraction can't go below zero for a short mode.
  std::vector<RoleEntryEx> entries(
      mode.size() > 5 && mode.substr(mode.size() - 5) == "-wide" ? kWideRoom : kRoleCount);
  std::vector<char> buffer(bench::kTaskListRoom);
  // Prepared for every mode, needed or not, and before the loop, so that encoding the floor's
  // requests isn't counted per export.
  const bare::Requests statusRequests = bare::prepare(names);
  const bare::RolesRequests rolesRequests =
      bare::prepare_roles(static_cast<uint32_t>(entries.size()));
  for (int i = 0; i < n; ++i) {
    int32_t word = 0;
    // count and size are set afresh in each turn because the calls overwrite them with what they
    // received; otherwise the next call would offer only that much room.
    int32_t count = static_cast<int32_t>(entries.size());
    int32_t total = 0;
    int32_t size = bench::kTaskListRoom;
    // Stays -1 when no branch knows the mode, so a mistyped mode fails in the first turn instead
    // of counting an empty loop.
    int32_t rc = -1;
    if (mode == "ours-7-system" || mode == "ours-7-override") {
      rc = CheckRemoteAllStatuses(kHost, 0, &word);
    } else if (mode == "libtirpc-7") {
      rc = baseline::check_all_statuses(kHost, names, &word);
    } else if (mode == "ours-11") {
      rc = GetRemoteTaskList(kHost, 0, 0, 0, buffer.data(), &size);
    } else if (mode == "libtirpc-11") {
      rc = baseline::task_list(kHost, names, buffer.data(), &size);
    } else if (mode == "floor-7") {
      rc = bare::check_all_statuses(statusRequests, oncrpc::kPortmapperPort, &word) ? 0 : 1;
    } else if (mode == "ours-37" || mode == "ours-37-wide") {
      rc = GetRemoteRolesListEx(kHost, 0, &count, entries.data(), &total);
    } else if (mode == "floor-37" || mode == "floor-37-wide") {
      rc = bare::roles_list_ex(rolesRequests, oncrpc::kPortmapperPort, entries.data(),
                               static_cast<uint32_t>(entries.size()), &count, &total)
               ? 0
               : 1;
    } else if (mode == "libtirpc-37") {
      rc = baseline::roles_list_ex(kHost, &count, entries.data(), &total);
    }
    if (rc != 0) return 1;
  }
  UninitializeTalvaneAdmin();
  return 0;
}

// ---- setting up, checking, reporting ----

bool drop_root() {
  if (geteuid() != 0) return true;
  // The order matters: once setuid has given up root, the process may no longer change its groups
  // or its gid.
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

std::string self_path() {
  char path[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the length it returns. On
  // failure the path is empty.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Returns false so that set_up and check_results can report and leave in one statement.
bool fail(const char* what) {
  std::fprintf(stderr, "admin_bench: %s\n", what);
  return false;
}

// The steps depend on each other: the reply is encoded before the list server is given it, the
// names are known before the floor's requests are prepared from them, and the simulator runs
// before its port is mapped. On failure main still stops whatever was started.
bool set_up(Context& c) {
  c.self = self_path();
  c.roles = bench::make_roles(kRoleCount);
  c.rolesReply = bench::roles_reply(c.roles);
  if (c.rolesReply.empty()) return fail("the roles reply could not be encoded");
  if (!c.sim.start(TALVANE_BENCH_SIM)) return fail("the simulator did not start");
  if (!c.lists.start(c.rolesReply)) return fail("the list server did not start");
  c.names = bench::caller_names();
  c.bareRequests = bare::prepare(c.names);
  c.rolesRequests = bare::prepare_roles(kRoleCount);
  c.wideRolesRequests = bare::prepare_roles(kWideRoom);
  if (!bench::system_portmapper_up())
    return fail("nothing listens on 127.0.0.1:111: start rpcbind (scripts/bench.sh does)");
  if (!bench::map_admin_program(c.sim.port()))
    return fail("the system portmapper refused the admin program's mapping");
  bench::use_portmapper_at(c.sim.port());
  c.taskListSize = bench::fill_task_list(bench::kTaskListBytes);
  // Restored before the result is checked, so that the look-up goes back to the system portmapper
  // even when filling failed. Later code takes this as the normal state.
  bench::use_system_portmapper();
  if (c.taskListSize == 0) return fail("the simulator's task list could not be filled");
  return true;
}

// Every way of doing each job gives the same result before any is timed.
bool check_results(Context& c) {
  int32_t ours = 0;
  int32_t theirs = 0;
  int32_t floorWord = 0;
  bench::map_admin_program(c.sim.port());
  if (!ours_check(&ours) || !tirpc_check(&theirs) ||
      !bare::check_all_statuses(c.bareRequests, oncrpc::kPortmapperPort, &floorWord) ||
      ours != theirs || ours != floorWord)
    return fail("the round trips disagree");
  std::vector<char> a(bench::kTaskListRoom);
  std::vector<char> b(bench::kTaskListRoom);
  // Both calls have already checked their size against taskListSize, so only that many bytes are
  // compared; the rest of each 2 MiB buffer isn't part of the list.
  if (!ours_tasks(a) || !tirpc_tasks(b) ||
      std::memcmp(a.data(), b.data(), static_cast<size_t>(c.taskListSize)) != 0)
    return fail("the task lists disagree");
  // The long command lines went out by reference: each must have arrived whole.
  if (std::string(a.data(), static_cast<size_t>(c.taskListSize)).find(bench::kTaskCommandLine) ==
      std::string::npos)
    return fail("a task's command line did not arrive whole");
  bench::map_admin_program(c.lists.port());
  std::vector<RoleEntryEx> x(kRoleCount);
  std::vector<RoleEntryEx> y(kRoleCount);
  if (!ours_roles(x) || !tirpc_roles(y) || !same_entries(x.data(), c.roles) ||
      !same_entries(y.data(), c.roles))
    return fail("the roles lists disagree");
  // Each room has its own prepared request, so both are tried.
  for (uint32_t room : {kRoleCount, kWideRoom}) {
    std::vector<RoleEntryEx> f(room);
    if (!floor_roles(f) || !same_entries(f.data(), c.roles))
      return fail("the roles floor disagrees");
  }
  for (auto routine : {ours_decode, tirpc_decode, raw_decode}) {
    std::vector<RoleEntryEx> z(kRoleCount);
    if (routine(c.rolesReply, z.data()) != static_cast<int32_t>(kRoleCount) ||
        !same_entries(z.data(), c.roles))
      return fail("the decoders disagree");
  }
  return true;
}

// The names must match those print_timing asks for, letter by letter. One that differs would still
// run, but its cell in the table would be a dash.
void register_benchmarks() {
  struct Entry {
    const char* name;
    void (*fn)(benchmark::State&);
  };
  const Entry entries[] = {
      {"BM_RoundTripOursSystemPortmapper", BM_RoundTripOursSystemPortmapper},
      {"BM_RoundTripOursOverride", BM_RoundTripOursOverride},
      {"BM_RoundTripLibtirpc", BM_RoundTripLibtirpc},
      {"BM_RoundTripFloorSystemPortmapper", BM_RoundTripFloorSystemPortmapper},
      {"BM_RoundTripFloorOverride", BM_RoundTripFloorOverride},
      {"BM_Roles10kOurs", BM_Roles10kOurs},
      {"BM_Roles10kOursWide", BM_Roles10kOursWide},
      {"BM_Roles10kFloor", BM_Roles10kFloor},
      {"BM_Roles10kFloorWide", BM_Roles10kFloorWide},
      {"BM_Roles10kLibtirpc", BM_Roles10kLibtirpc},
      {"BM_Roles10kDecodeOurs", BM_Roles10kDecodeOurs},
      {"BM_Roles10kDecodeLibtirpc", BM_Roles10kDecodeLibtirpc},
      {"BM_Roles10kDecodeFloor", BM_Roles10kDecodeFloor},
      {"BM_TaskList1MiBOurs", BM_TaskList1MiBOurs},
      {"BM_TaskList1MiBLibtirpc", BM_TaskList1MiBLibtirpc},
  };
  for (const Entry& e : entries) {
    // Wall-clock time is what counts here: a round trip spends much of its time waiting on
    // sockets, which CPU time would leave out.
    benchmark::RegisterBenchmark(e.name, e.fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
  }
}

// 0.000125 seconds becomes "125.0"; zero or less means there is no measurement.
std::string us(double seconds) {
  if (seconds <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds * 1e6);
  return text;
}

// Needs two positive values, so a time that wasn't stored (0) or a failed count (-1) gives a dash
// and not a division by zero.
std::string ratio(double a, double b) {
  if (a <= 0 || b <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

// Unlike us, this prints 0 as a real result, since an export may well make no allocations; only a
// negative value is n/a. The format must take exactly one double.
std::string number(double v, const char* format = "%.1f") {
  if (v < 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

void print_timing(const Collector& r) {
  auto t = [&](const char* name) { return r.seconds(name); };
  std::printf(
      "\n| measurement | ours (us) | libtirpc (us) | floor (us) | ours/libtirpc | ours/floor |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  auto row = [&](const char* what, double ours, double theirs, double floor) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", what, us(ours).c_str(), us(theirs).c_str(),
                us(floor).c_str(), ratio(ours, theirs).c_str(), ratio(ours, floor).c_str());
  };
  row("CheckRemoteAllStatuses, look-up at the system portmapper",
      t("BM_RoundTripOursSystemPortmapper"), t("BM_RoundTripLibtirpc"),
      t("BM_RoundTripFloorSystemPortmapper"));
  row("CheckRemoteAllStatuses, look-up at the simulator (ONCRPC_PMAP_PORT)",
      t("BM_RoundTripOursOverride"), t("BM_RoundTripLibtirpc"), t("BM_RoundTripFloorOverride"));
  row("GetRemoteRolesListEx, 10,000 entries, end to end, caller's array of 10,000",
      t("BM_Roles10kOurs"), t("BM_Roles10kLibtirpc"), t("BM_Roles10kFloor"));
  // libtirpc isn't timed with the wide array, and the 0 in its place prints as a dash; the same
  // goes for the floor of the task list below.
  row("GetRemoteRolesListEx, 10,000 entries, end to end, caller's array of 65,536",
      t("BM_Roles10kOursWide"), 0, t("BM_Roles10kFloorWide"));
  row("GetRemoteRolesListEx reply, 10,000 entries, decode from memory", t("BM_Roles10kDecodeOurs"),
      t("BM_Roles10kDecodeLibtirpc"), t("BM_Roles10kDecodeFloor"));
  row("GetRemoteTaskList, 1 MiB list, end to end", t("BM_TaskList1MiBOurs"),
      t("BM_TaskList1MiBLibtirpc"), 0);
  std::printf(
      "\nfloor/libtirpc, look-up at the system portmapper: %s; at the simulator: %s "
      "(what ours/libtirpc can reach at best).\n",
      ratio(t("BM_RoundTripFloorSystemPortmapper"), t("BM_RoundTripLibtirpc")).c_str(),
      ratio(t("BM_RoundTripFloorOverride"), t("BM_RoundTripLibtirpc")).c_str());
  double decodeOurs = t("BM_Roles10kDecodeOurs");
  // Throughput is the inverse of time, so libtirpc's time goes on top: 300 us against 100 us of
  // ours gives 3.00 times. The second ratio is of plain times, ours over the floor.
  std::printf(
      "\nDecode, 10,000 entries (%zu bytes): ours at %s times libtirpc's throughput, "
      "taking %s times the floor's time.\n",
      ctx->rolesReply.size(), ratio(t("BM_Roles10kDecodeLibtirpc"), decodeOurs).c_str(),
      ratio(decodeOurs, t("BM_Roles10kDecodeFloor")).c_str());
}

void print_counts() {
  struct Kind {
    const char* what;
    const char* ours;
    const char* theirs;
  };
  const Kind kinds[] = {
      {"CheckRemoteAllStatuses (system portmapper)", "ours-7-system", "libtirpc-7"},
      {"CheckRemoteAllStatuses (ONCRPC_PMAP_PORT)", "ours-7-override", "libtirpc-7"},
      {"GetRemoteTaskList, 1 MiB", "ours-11", "libtirpc-11"},
      {"GetRemoteRolesListEx, 10,000 entries", "ours-37", "libtirpc-37"},
  };
  std::printf(
      "\n| export | system calls, ours | libtirpc | signal-mask calls, ours | libtirpc "
      "| heap allocations, ours | libtirpc | peak heap KiB, ours | libtirpc |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<RoleEntryEx> entries(kRoleCount);  // the caller's array, not counted
  std::vector<char> buffer(bench::kTaskListRoom);
  for (const Kind& k : kinds) {
    // Mapped before the drivers start, as they find their server through the system portmapper.
    // Only the roles list needs the list server.
    bench::map_admin_program(std::string(k.ours) == "ours-37" ? ctx->lists.port()
                                                              : ctx->sim.port());
    SyscallCount ours = count_syscalls(k.ours);
    SyscallCount theirs = count_syscalls(k.theirs);
    HeapUse ourHeap;
    HeapUse theirHeap;
    std::string mode = k.ours;
    // Comes after the strace runs, because the override driver sets its own look-up. From here on
    // the exports run in this process, which needs the same setting for its heap figures.
    if (mode == "ours-7-override") bench::use_portmapper_at(ctx->sim.port());
    int32_t word = 0;
    // A prefix test, so it covers both ours-7-system and ours-7-override. The short calls are
    // averaged over 20, the long lists over 5.
    if (mode.rfind("ours-7", 0) == 0) {
      ourHeap = heap_use([&] { ours_check(&word); }, 20);
      theirHeap = heap_use([&] { tirpc_check(&word); }, 20);
    } else if (mode == "ours-11") {
      ourHeap = heap_use([&] { ours_tasks(buffer); }, 5);
      theirHeap = heap_use([&] { tirpc_tasks(buffer); }, 5);
    } else {
      ourHeap = heap_use([&] { ours_roles(entries); }, 5);
      theirHeap = heap_use([&] { tirpc_roles(entries); }, 5);
    }
    // Undone in every turn, so that the next row's drivers and calls start from the system
    // portmapper again.
    bench::use_system_portmapper();
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", k.what,
                number(ours.total).c_str(), number(theirs.total).c_str(),
                number(ours.signalMask).c_str(), number(theirs.signalMask).c_str(),
                number(ourHeap.allocations).c_str(), number(theirHeap.allocations).c_str(),
                number(static_cast<double>(ourHeap.peakBytes) / 1024).c_str(),
                number(static_cast<double>(theirHeap.peakBytes) / 1024).c_str());
  }
  std::printf(
      "\nPeak heap: the most held at once during an export beyond what was held "
      "before it (the caller's array of 10,000 entries, %zu KiB, not counted). System "
      "calls per export: strace -c counts of 11 exports less those of 1, over ten.\n",
      kRoleCount * sizeof(RoleEntryEx) / 1024);
}

// Ours against the floor by instructions (callgrind) and peak heap: the
// status call and the 10,000-entry roles list for a caller's array of
// exactly the reply's size and of 65,536 entries.
void print_floor_costs() {
  struct Kind {
    const char* what;
    const char* ours;
    const char* floor;
    uint32_t room;  // 0: the status call
  };
  const Kind kinds[] = {
      {"CheckRemoteAllStatuses (system portmapper)", "ours-7-system", "floor-7", 0},
      {"GetRemoteRolesListEx, 10,000 entries, caller's array of 10,000", "ours-37", "floor-37",
       kRoleCount},
      {"GetRemoteRolesListEx, 10,000 entries, caller's array of 65,536", "ours-37-wide",
       "floor-37-wide", kWideRoom},
  };
  std::printf(
      "\n| export | instructions, ours | floor | ours/floor | peak heap KiB, ours | ours, first "
      "call | floor |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Kind& k : kinds) {
    // The same mapping serves the callgrind drivers and the heap measurements below, which run in
    // this process.
    bench::map_admin_program(k.room == 0 ? ctx->sim.port() : ctx->lists.port());
    const double ours = count_instructions(k.ours);
    const double floor = count_instructions(k.floor);
    HeapUse ourHeap;
    HeapUse floorHeap;
    int64_t firstPeak = 0;
    int32_t word = 0;
    // For the wide row this holds 65,536 entries, and its size is also what makes floor_roles pick
    // the matching request. For the status call it is empty and unused.
    std::vector<RoleEntryEx> entries(k.room);  // the caller's array, not counted
    if (k.room == 0) {
      firstPeak = cold_peak([&] { ours_check(&word); });
      ourHeap = heap_use([&] { ours_check(&word); }, 20);
      floorHeap = heap_use(
          [&] { bare::check_all_statuses(ctx->bareRequests, oncrpc::kPortmapperPort, &word); }, 20);
    } else {
      // cold_peak drops the kept block and measures the very next call. heap_use then makes a call
      // of its own before counting, so its peak is that of a call which finds the block already
      // there.
      firstPeak = cold_peak([&] { ours_roles(entries); });
      ourHeap = heap_use([&] { ours_roles(entries); }, 5);
      floorHeap = heap_use([&] { floor_roles(entries); }, 5);
    }
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", k.what, number(ours, "%.0f").c_str(),
                number(floor, "%.0f").c_str(), ratio(ours, floor).c_str(),
                number(static_cast<double>(ourHeap.peakBytes) / 1024).c_str(),
                number(static_cast<double>(firstPeak) / 1024).c_str(),
                number(static_cast<double>(floorHeap.peakBytes) / 1024).c_str());
  }
  std::printf(
      "\nInstructions per export: callgrind totals of 15 exports less those of 5, over ten, "
      "the client's process alone. Peak heap as above; a list call keeps its block of call "
      "memory (%zu KiB for these 10,000 entries) from one call to the next, so it is held "
      "before each call but the first, whose peak is the next column.\n",
      kRoleCount * sizeof(RoleEntryEx) / 1024);
}

// The build both sides were compiled in: the library's objects and the
// floor (bare.cpp, in this binary) take the same flags of the build type,
// and differ only in position-independent code for a shared library or an
// executable.
void print_build() {
  std::printf(
      "build: %s, %s\n  library (libadmin_client, shared): %s\n  floor (bare.cpp, in "
      "admin_bench): %s\n",
      TALVANE_BENCH_BUILD_TYPE, TALVANE_BENCH_COMPILER, TALVANE_BENCH_LIBRARY_FLAGS,
      TALVANE_BENCH_FLOOR_FLAGS);
}

// Compares only the start of each argument, so "--benchmark_repetitions" also finds the form with
// "=" and a value. The program's name is passed over.
bool has_flag(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before all other flags, as a driver run must not reach the benchmark set-up. It takes a
  // mode, a number of exports and the simulator's port.
  if (argc >= 5 && std::strcmp(argv[1], "--driver") == 0) {
    return driver(argv[2], std::atoi(argv[3]), static_cast<uint16_t>(std::atoi(argv[4])));
  }
  // Collects what is left for the benchmark library, program name included. This program's own
  // flags are taken out, or they would be refused as unrecognised.
  std::vector<char*> args;
  bool asRoot = false;
  bool costsOnly = false;
  static const char kKeep[] = "--keep-callgrind=";
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--as-root") == 0) {
      asRoot = true;
    } else if (std::strcmp(argv[i], "--costs-only") == 0) {
      costsOnly = true;
    } else if (std::strncmp(argv[i], kKeep, sizeof kKeep - 1) == 0) {
      // sizeof counts the terminating NUL, so one less is the prefix's 17 characters, and the
      // directory starts right after them.
      keepCallgrind = argv[i] + sizeof kKeep - 1;
    } else {
      args.push_back(argv[i]);
    }
  }
  // Ratios are taken from medians of interleaved repetitions unless told otherwise.
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  bool repeated = true;
  // A repetition count from the user replaces all three defaults, so interleaving and aggregates
  // are then the user's to ask for as well.
  if (!has_flag(argc, argv, "--benchmark_repetitions")) {
    args.push_back(repetitions);
    args.push_back(interleave);
    args.push_back(aggregates);
  } else {
    repeated = !has_flag(argc, argv, "--benchmark_repetitions=1");
  }
  // Taken before the null pointer is added: it ends the array, as in a real argv, but isn't an
  // argument.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  // Has to come before the library is initialised and the servers are started, so that they and
  // the processes started later all run as the ordinary user.
  if (!asRoot && !drop_root()) {
    std::fprintf(stderr, "admin_bench: could not become uid/gid %u\n", kNobody);
    return 1;
  }
  if (geteuid() == 0) std::fprintf(stderr, "admin_bench: running as root (--as-root)\n");
  if (InitializeTalvaneAdmin() != 0) return 1;
  Context context;
  ctx = &context;
  int status = 1;
  if (set_up(context) && check_results(context)) {
    print_build();
    Collector collector;
    if (!costsOnly) {
      register_benchmarks();
      // Set before the run, since ReportRuns decides by it which results to store.
      collector.set_repeated(repeated);
      benchmark::RunSpecifiedBenchmarks(&collector);
    }
    std::printf("\nuid %u, %ld cores\n", static_cast<unsigned>(geteuid()),
                sysconf(_SC_NPROCESSORS_ONLN));
    if (!costsOnly) {
      print_timing(collector);
      print_counts();
    }
    print_floor_costs();
    // Only benchmarks that failed change the exit status. Without strace or valgrind the counts
    // print as n/a and the run still succeeds.
    status = collector.failed().empty() ? 0 : 1;
    for (const std::string& name : collector.failed())
      std::fprintf(stderr, "admin_bench: %s failed\n", name.c_str());
  }
  // Reached after a failed set-up too. The mapping goes before the servers do, so that the
  // portmapper doesn't go on naming a port where nothing listens.
  bench::unmap_admin_program();
  context.lists.stop();
  context.sim.stop();
  ctx = nullptr;
  UninitializeTalvaneAdmin();
  benchmark::Shutdown();
  return status;
}
