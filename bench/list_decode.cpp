// admin_list_decode: the 10,000-entry roles list's decode and copy-out
// against its floor, from memory, timed. No sockets and no processes, so
// that the Windows cross build measures its own code and its own floor
// under Wine, as the Linux build's admin_bench does by instructions.
//
//   admin_list_decode [SAMPLES]   (default 31; each sample 20 lists a side)
//
// Ours: the reply record routine over a memory decoder, into memory set
// aside as a call's (kept from one list to the next, as the library keeps
// its block), then the library's copy-out into the caller's array. Floor:
// one plain loop from the bytes to the caller's records (roles.h). The two
// sides alternate sample by sample; the medians and their ratio are
// printed, with the flags both were built with.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/call.h"
#include "oncrpc/xdr.h"
#include "protocol/security_records.h"
#include "roles.h"

namespace {

using bench::kRoleCount;

std::vector<RoleEntryEx> callMemory;  // the call's own memory, kept
void* call_block(size_t bytes) {
  if (callMemory.size() * sizeof(RoleEntryEx) < bytes)
    callMemory.resize(bytes / sizeof(RoleEntryEx) + 1);
  return callMemory.data();
}

// The library's way, for a caller's array of `room` entries: the entries
// copied out once the whole reply decoded. The entry count, or -1.
int32_t ours(const std::vector<uint8_t>& bytes, RoleEntryEx* entries, uint32_t room) {
  const talvane::EntryListDecoding decoding{room, call_block};
  talvane::EntryListReply reply{};
  reply.kind = &talvane::kRoleEntriesEx;
  reply.decoding = &decoding;
  oncrpc::XdrStream xs;
  oncrpc::xdr_memory_decoder(&xs, bytes.data(), bytes.size());
  int32_t count = -1;
  if (talvane::xdr_EntryListReply(&xs, &reply) && reply.status == 0) {
    talvane::copy_text(reinterpret_cast<char*>(entries), reply.entries,
                       reply.entriesLength * static_cast<uint32_t>(sizeof(RoleEntryEx)));
    count = static_cast<int32_t>(reply.entriesLength);
  }
  oncrpc::xdr_free(talvane::xdr_as_proc<talvane::xdr_EntryListReply>, &reply);
  return count;
}

// The floor: status, present flag, count, the array (count, entries),
// present flag, total; the entries straight into the caller's array.
int32_t floor_decode(const std::vector<uint8_t>& bytes, RoleEntryEx* entries, uint32_t room) {
  const uint8_t* p = bytes.data();
  if (bytes.size() < 16 || oncrpc::load_be32(p) != 0) return -1;
  const uint32_t n = oncrpc::load_be32(p + 12);
  if (n > room || bytes.size() < 16 + size_t{n} * bench::kRoleEntryExWire + 8) return -1;
  p += 16;
  for (uint32_t i = 0; i < n; ++i, p += bench::kRoleEntryExWire)
    bench::role_from_wire(p, &entries[i]);
  return static_cast<int32_t>(n);
}

using Decoder = int32_t (*)(const std::vector<uint8_t>&, RoleEntryEx*, uint32_t);

constexpr int kListsPerSample = 20;

// Microseconds per list of one sample.
double sample(Decoder decode, const std::vector<uint8_t>& bytes, std::vector<RoleEntryEx>& out) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kListsPerSample; ++i) {
    if (decode(bytes, out.data(), static_cast<uint32_t>(out.size())) !=
        static_cast<int32_t>(kRoleCount)) {
      std::fprintf(stderr, "admin_list_decode: a decode failed\n");
      std::exit(1);
    }
  }
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  return took.count() / kListsPerSample;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  const std::vector<RoleEntryEx> roles = bench::make_roles(kRoleCount);
  const std::vector<uint8_t> bytes = bench::roles_reply(roles);
  if (bytes.empty()) {
    std::fprintf(stderr, "admin_list_decode: the roles reply could not be encoded\n");
    return 1;
  }
  std::printf("build: %s, %s\n  library and floor: %s\n", TALVANE_BENCH_BUILD_TYPE,
              TALVANE_BENCH_COMPILER, TALVANE_BENCH_FLAGS);
  std::printf(
      "\n| %u entries from memory, caller's array of | ours (us) | floor (us) | ours/floor |\n",
      kRoleCount);
  std::printf("|---|---:|---:|---:|\n");
  for (uint32_t room : {kRoleCount, uint32_t{65536}}) {
    std::vector<RoleEntryEx> a(room);
    std::vector<RoleEntryEx> b(room);
    // Both give the entries that were encoded before anything is timed.
    if (ours(bytes, a.data(), room) != static_cast<int32_t>(kRoleCount) ||
        floor_decode(bytes, b.data(), room) != static_cast<int32_t>(kRoleCount) ||
        std::memcmp(a.data(), roles.data(), roles.size() * sizeof(RoleEntryEx)) != 0 ||
        std::memcmp(b.data(), roles.data(), roles.size() * sizeof(RoleEntryEx)) != 0) {
      std::fprintf(stderr, "admin_list_decode: the decoders disagree\n");
      return 1;
    }
    std::vector<double> oursTimes;
    std::vector<double> floorTimes;
    for (int s = 0; s < samples; ++s) {
      oursTimes.push_back(sample(ours, bytes, a));
      floorTimes.push_back(sample(floor_decode, bytes, b));
    }
    const double o = median(oursTimes);
    const double f = median(floorTimes);
    std::printf("| %u | %.1f | %.1f | %.2f |\n", room, o, f, o / f);
  }
  std::printf("\nMedians of %d samples a side, alternating, each %d lists.\n", samples,
              kListsPerSample);
  return 0;
}
