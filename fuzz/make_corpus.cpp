// Writes the seed corpus: valid replies of every shape (encoded with the
// records' own routines, as the simulator sends them) for the reply
// targets, whole reply records for the record target, and valid call
// records of every request for the simulator's target.
//   fuzz-make-corpus DIRECTORY    (DIRECTORY/<target>/<seed> files)
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "oncrpc/big_endian.h"
#include "oncrpc/xdr.h"
#include "protocol/common_records.h"
#include "protocol/program.h"
#include "protocol/security_records.h"
#include "protocol/service_records.h"
#include "protocol/tasks_records.h"
#include "reply_shapes.h"

namespace {

using namespace talvane;
using Bytes = std::vector<uint8_t>;

std::string root;

// Copies the encoded bytes out, so the result outlives both the buffer and whatever the record
// points to. The record comes by value because the routine is given a mutable pointer. A routine
// that fails ends the program with status 1.
template <auto Routine, class Record>
Bytes encoded(Record record) {
  oncrpc::XdrEncodeBuffer out;
  if (!Routine(out.stream(), &record)) {
    std::fprintf(stderr, "a seed record did not encode\n");
    std::exit(1);
  }
  return Bytes(out.bytes(), out.bytes() + out.size());
}

// Replaces a file of the same name from an earlier run. The mkdir result is ignored because the
// directory already exists from a target's second seed on; if it could not be made, fopen fails
// and the program exits with 1.
void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = root + "/" + target;
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

// Setup bytes: rooms and the flags of reply_shapes.h.
Bytes setup(uint16_t room1, uint16_t room2, uint8_t flags = 0) {
  // Low byte first: a room of 8192 (0x2000) becomes 00 20. With the flags that makes five bytes.
  return {static_cast<uint8_t>(room1), static_cast<uint8_t>(room1 >> 8),
          static_cast<uint8_t>(room2), static_cast<uint8_t>(room2 >> 8), flags};
}

// One reply input before it is laid out. shape serves twice, as the end of the target's directory
// name and as the name shape_index looks up, so it must match an entry of shapes().
struct Seed {
  std::string shape;
  std::string name;
  Bytes setup;
  Bytes result;
};

// The position found becomes the first byte of a record seed. An unknown name ends the program
// instead of yielding a seed for a different shape.
size_t shape_index(const std::string& name) {
  size_t count = 0;
  const fuzzing::Shape* all = fuzzing::shapes(&count);
  for (size_t i = 0; i < count; ++i) {
    if (name == all[i].name) return i;
  }
  std::fprintf(stderr, "no shape %s\n", name.c_str());
  std::exit(1);
}

// The reply records hold pointers to locals, some in inner blocks, so each is encoded on the spot
// and only bytes go into the list.
std::vector<Seed> reply_seeds() {
  std::vector<Seed> s;
  int32_t one = 1, seven = 7, four = 4, five = 5, twelve = 12, nine = 9, eight = 8;
  s.push_back({"status", "ok", setup(0, 0), encoded<xdr_StatusReply>(StatusReply{0})});
  s.push_back({"status", "refused", setup(0, 0), encoded<xdr_StatusReply>(StatusReply{-129})});
  s.push_back({"value", "present", setup(0, 0), encoded<xdr_ValueReply>(ValueReply{0, &seven})});
  s.push_back({"value", "absent", setup(0, 0), encoded<xdr_ValueReply>(ValueReply{-126, nullptr})});
  s.push_back({"version", "two", setup(0, 0), encoded<xdr_VersionReply>(VersionReply{&seven})});
  s.push_back({"exclusive_use", "lock", setup(0, 0),
               encoded<xdr_ExclusiveUseReply>(ExclusiveUseReply{0, &seven})});
  s.push_back({"db_permis", "both", setup(0, 0),
               encoded<xdr_DbPermisReply>(DbPermisReply{0, &one, &seven})});
  {
    char domain[] = "DOMAIN", user[] = "admin";
    int32_t d = 6, u = 5;
    AccountReply r{0, domain, &d, user, &u};
    s.push_back({"account", "names", setup(16, 16), encoded<xdr_AccountReply>(r)});
    s.push_back({"account", "no-sizes", setup(16, 16, 2 | 8), encoded<xdr_AccountReply>(r)});
  }
  {
    // Both terminators count here: 6 bytes for task1 and 6 for task2 give 12. The text in
    // db_version is counted without one, 4 for 8.21.
    char list[] = "task1\0task2";
    ListReply r{0, list, &twelve, 12};
    s.push_back({"task_list", "two", setup(24, 0), encoded<xdr_ListReply>(r)});
    s.push_back({"task_list", "tight", setup(12, 0), encoded<xdr_ListReply>(r)});
    // Long enough to be read from the socket straight into the buffer.
    std::string longList(5000, 't');
    int32_t longSize = 5000;
    ListReply big{0, &longList[0], &longSize, 5000};
    s.push_back({"task_list", "long", setup(8192, 0), encoded<xdr_ListReply>(big)});
  }
  {
    char text[] = "8.21";
    DbVersionReply r{0, &eight, &one, &one, text, &four};
    s.push_back({"db_version", "text", setup(16, 0), encoded<xdr_DbVersionReply>(r)});
  }
  {
    char dir[] = "/log", file[] = "audit";
    AuditTrailReply r{0, &one, &seven, dir, &four, file, &five};
    s.push_back({"audit_trail", "texts", setup(16, 16), encoded<xdr_AuditTrailReply>(r)});
  }
  {
    char text[] = "done";
    AuditTrailUpdateReply r{0, &four, text};
    s.push_back({"audit_update", "text", setup(48, 0), encoded<xdr_AuditTrailUpdateReply>(r)});
  }
  {
    char ws[] = "workspace", date[] = "20240101";
    BpcReply r{0, ws, &nine, &nine, date, &eight};
    s.push_back({"bpc", "both", setup(24, 16), encoded<xdr_BpcReply>(r)});
    // No text goes out, only the size 9, against a first room of 4.
    BpcReply small{-147, nullptr, nullptr, &nine, nullptr, nullptr};
    s.push_back({"bpc", "too-small", setup(4, 16), encoded<xdr_BpcReply>(small)});
  }
  {
    RightEntry rights[2] = {};
    std::strcpy(rights[0].name, "Bypass");
    rights[0].value = 2;
    std::strcpy(rights[1].name, "Audit");
    rights[1].value = 5;
    int32_t two = 2, six = 6;
    // Fills the one reply type the three entry lists share. entries loses its type on the way in,
    // so kind must describe the array really passed.
    auto list = [](int32_t* count, uint32_t length, void* entries, int32_t* total,
                   const EntryKind& kind) {
      EntryListReply r{};
      r.entryCount = count;
      r.entriesLength = length;
      r.entries = static_cast<char*>(entries);
      r.totalCount = total;
      r.kind = &kind;
      return encoded<xdr_EntryListReply>(r);
    };
    s.push_back({"rights", "two", setup(3, 0), list(&two, 2, rights, &two, kRightEntries)});
    RoleEntry roles[2] = {};
    std::strcpy(roles[0].name, "Auditors");
    roles[0].value1 = 1;
    // With the terminator this takes 32 bytes, and the 63-character name in ex takes 64; the name
    // arrays must hold that much for strcpy.
    std::strcpy(roles[1].name, std::string(31, 'x').c_str());
    s.push_back({"roles", "two", setup(3, 0), list(&two, 2, roles, &two, kRoleEntries)});
    RoleEntryEx ex[2] = {};
    std::strcpy(ex[0].name, "Auditors of the eastern region");
    std::strcpy(ex[1].name, std::string(63, 'y').c_str());
    s.push_back({"roles_ex", "two", setup(3, 0), list(&two, 2, ex, &two, kRoleEntriesEx)});
    // Count and entries are absent while the total says 6, twice the room of 3.
    s.push_back({"roles", "no-count", setup(3, 0), list(nullptr, 0, nullptr, &six, kRoleEntries)});
  }
  return s;
}

// mark, xid 0 (the target's call), REPLY, MSG_ACCEPTED, AUTH_NONE, SUCCESS.
Bytes reply_record(const Bytes& result, size_t fragment) {
  Bytes body;
  for (uint32_t w : {0u, 1u, 0u, 0u, 0u, 0u}) oncrpc::append_be32(body, w);
  body.insert(body.end(), result.begin(), result.end());
  Bytes out;
  size_t at = 0;
  // Each piece gets its own record mark: length in the low 31 bits, top bit set on the last. A
  // 28-byte body at fragment 3 gives nine pieces marked 3 and a last one marked 0x80000001;
  // SIZE_MAX gives a single piece. fragment must not be 0, or at would never advance.
  do {
    size_t n = body.size() - at < fragment ? body.size() - at : fragment;
    oncrpc::append_be32(out, static_cast<uint32_t>(n) | (at + n == body.size() ? 0x80000000u : 0u));
    out.insert(out.end(), body.begin() + static_cast<long>(at),
               body.begin() + static_cast<long>(at + n));
    at += n;
  } while (at < body.size());
  return out;
}

// Ten words precede the arguments: xid, CALL, RPC version 2, program, version, procedure, then
// AUTH_NONE credentials and verifier, two words each. The record is a single fragment, so with no
// arguments its mark is 0x80000028, 40 bytes with the top bit set.
Bytes call_record(uint32_t xid, uint32_t procedure, const Bytes& args) {
  Bytes body;
  for (uint32_t w : {xid, 0u, 2u, ADMIN_PROGRAM, ADMIN_VERSION, procedure, 0u, 0u, 0u, 0u})
    oncrpc::append_be32(body, w);
  body.insert(body.end(), args.begin(), args.end());
  Bytes out;
  oncrpc::append_be32(out, 0x80000000u | static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Writes each call as its own seed, then all of them joined; each keeps its own mark, so the
// joined bytes read as a stream of separate calls.
void request_seeds() {
  char domain[] = "ZG9tYWlu", user[] = "dXNlcg==";
  // Sizes here count the terminator: 8 characters give 9, as nightly gives 8 and run.sh 7 below.
  CallerCredentials who{0, domain, 9, user, 9};
  int32_t room = 64;
  char name[] = "nightly", command[] = "run.sh";
  TaskDefinition def{};
  def.taskName = {name, 8};
  def.commandLine = {command, 7};
  RoleEntry roles[1] = {};
  std::strcpy(roles[0].name, "Auditors");
  RoleEntryEx rolesEx[1] = {};
  std::strcpy(rolesEx[0].name, "Auditors");
  char ws[] = "ws01", date[] = "2024";

  // Number and record type are paired by hand: the arguments must be encoded from the record that
  // procedure expects.
  const struct {
    uint32_t procedure;
    Bytes args;
  } requests[] = {
      {1, encoded<xdr_AccountQuery>(AccountQuery{who, &room, &room})},
      {2, encoded<xdr_AccountUpdate>(AccountUpdate{who, domain, 9, user, 9})},
      {4, encoded<xdr_ValueRequest>(ValueRequest{who, 1})},
      {6, encoded<xdr_ExclusiveUseRequest>(ExclusiveUseRequest{who, 1, &room})},
      {7, encoded<xdr_CallerCredentials>(who)},
      {10, encoded<xdr_NamedActionRequest>(NamedActionRequest{who, 1, 2, name, 8})},
      {11, encoded<xdr_TaskListRequest>(TaskListRequest{who, 1, 2, &room})},
      {12, encoded<xdr_SubsystemListRequest>(SubsystemListRequest{who, 1, &room})},
      {18, encoded<xdr_DbVersionRequest>(DbVersionRequest{who, &room})},
      {19, encoded<xdr_AuditTrailQuery>(AuditTrailQuery{who, &room, &room})},
      {20, encoded<xdr_AuditTrailUpdate>(AuditTrailUpdate{who, 1, 2, &room})},
      {21, encoded<xdr_TaskDefinitionRequest>(TaskDefinitionRequest{who, 1, 2, def})},
      {22, encoded<xdr_TaskInsertRequest>(TaskInsertRequest{who, 1, 2, -1, def})},
      {23, encoded<xdr_TaskRemoveRequest>(TaskRemoveRequest{who, 1, name, 8})},
      {28, encoded<xdr_ListRequest>(ListRequest{0, &room})},
      {29, encoded<xdr_AclQuery>(AclQuery{who, &room})},
      {30,
       encoded<xdr_AclUpdate>(AclUpdate{who, 1, reinterpret_cast<char*>(roles), &kRoleEntries})},
      {33, encoded<xdr_ReservedWordRequest>(ReservedWordRequest{0})},
      {36, encoded<xdr_AclUpdate>(
               AclUpdate{who, 1, reinterpret_cast<char*>(rolesEx), &kRoleEntriesEx})},
      {38, encoded<xdr_BpcQuery>(BpcQuery{who, &room, &room})},
      {39, encoded<xdr_BpcUpdate>(BpcUpdate{who, ws, 4, date, 4})},
  };
  Bytes all;
  for (const auto& r : requests) {
    Bytes record = call_record(r.procedure * 16, r.procedure, r.args);
    write_seed("fuzz_sim_requests", "procedure-" + std::to_string(r.procedure), record);
    all.insert(all.end(), record.begin(), record.end());
  }
  write_seed("fuzz_sim_requests", "every-procedure", all);
}

}  // namespace

// Each reply seed is written twice from the same parts: setup and bare result for the shape's own
// target, then shape byte, setup and full RPC record for fuzz_reply_record. Wrong usage returns 2;
// a failed seed exits with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-make-corpus DIRECTORY\n");
    return 2;
  }
  root = argv[1];
  // Makes one level only, so the parent of DIRECTORY must exist. A failure surfaces at the first
  // write_seed.
  mkdir(root.c_str(), 0755);
  for (const Seed& s : reply_seeds()) {
    Bytes input = s.setup;
    input.insert(input.end(), s.result.begin(), s.result.end());
    write_seed("fuzz_reply_" + s.shape, s.name, input);
    Bytes record = {static_cast<uint8_t>(shape_index(s.shape))};
    record.insert(record.end(), s.setup.begin(), s.setup.end());
    Bytes whole = reply_record(s.result, SIZE_MAX);
    record.insert(record.end(), whole.begin(), whole.end());
    write_seed("fuzz_reply_record", s.shape + "-" + s.name, record);
  }
  // Fragmented and rejected records for the record target.
  {
    int32_t seven = 7;
    Bytes result = encoded<xdr_ValueReply>(ValueReply{0, &seven});
    Bytes record = {static_cast<uint8_t>(shape_index("value")), 0, 0, 0, 0, 0};
    Bytes pieces = reply_record(result, 3);
    record.insert(record.end(), pieces.begin(), pieces.end());
    write_seed("fuzz_reply_record", "value-fragments", record);
    // The same, arriving three bytes a read.
    size_t count = 0;
    fuzzing::shapes(&count);
    // Adding three times the shape count leaves the byte's remainder modulo the count, the shape
    // index, as it was: with 10 shapes, index 1 would become 31. The sum has to stay below 256 to
    // survive the cast.
    record[0] = static_cast<uint8_t>(record[0] + 3 * count);
    write_seed("fuzz_reply_record", "value-fragments-reads-of-3", record);
    Bytes denied = {static_cast<uint8_t>(shape_index("status")), 0, 0, 0, 0, 0};
    // The mark announces 24 bytes, the six words after it: xid 0, REPLY, MSG_DENIED, RPC_MISMATCH,
    // and 2 as both lowest and highest supported version.
    for (uint32_t w : {0x80000018u, 0u, 1u, 1u, 0u, 2u, 2u}) oncrpc::append_be32(denied, w);
    write_seed("fuzz_reply_record", "denied", denied);
  }
  request_seeds();
  return 0;
}
