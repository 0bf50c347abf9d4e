// Writes the dissector's test captures into DIR:
//   records.pcap/.json  a call and a reply of every procedure of the admin
//                       program (encoded by the library's record routines)
//                       and of the simulator's control program, with every
//                       field value the dissector must show
//   port-taken.pcap/.json  one exchange from a client port that another
//                       dissector is registered for
//   streams.pcap/.json  records cut into small segments and fragments
//   unrelated.pcap      other protocols' streams, to be left alone
//   large.pcap/.json    a record over 16 MiB, and one over the cap
//   hostile.pcap/.json  crafted replies, each with the expert information
//                       it must carry (and checked to fail the library)
// Records are cut into fragments and TCP segments in turn, and two
// exchanges share their segments, so that reassembly is exercised too.
#include <cstdio>
#include <fstream>
#include <string>

#include "control_records.h"
#include "hostile.h"
#include "protocol/procedures.h"
#include "protocol/program.h"
#include "protocol/security_records.h"
#include "rpc_records.h"
#include "samples.h"

namespace {

using capture::Bytes;
using capture::Exchange;
using capture::Fields;

using sim::kControlProgram;

std::string admin_name(uint32_t n) {
  if (n == 0) return "NULL";
  const talvane::ProcedureInfo* info = talvane::procedure_info(n);
  return info != nullptr ? info->name : "";
}

// The program, procedure and its name, on both the call and the reply.
void note_procedure(Exchange& e, const std::string& name) {
  for (Fields* f : {&e.callFields, &e.replyFields}) {
    f->add("program", e.program);
    f->add(e.program == kControlProgram ? "control_procedure" : "procedure", e.procedure);
    f->add("procname", name);
  }
}

void note_admin_procedure(Exchange& e) { note_procedure(e, admin_name(e.procedure)); }

Bytes words(std::initializer_list<uint32_t> values) {
  capture::Words w;
  for (uint32_t v : values) w.word(v);
  return w.bytes();
}

// The control program's records, through the simulator's own routines.
std::vector<Exchange> control_samples() {
  std::vector<Exchange> out;
  auto add = [&](uint32_t procedure, const std::string& name, Bytes args, Bytes results) {
    Exchange e;
    e.program = kControlProgram;
    e.procedure = procedure;
    e.arguments = std::move(args);
    e.results = std::move(results);
    note_procedure(e, name);
    out.push_back(std::move(e));
    return &out.back();
  };
  Exchange* e = add(sim::kControlSetVersion, "SET_VERSION", words({7}), {});
  e->callFields.add("control.versionWord", 7);
  sim::FaultRequest fault{11, 2, 2500};
  e = add(sim::kControlSetFault, "SET_FAULT", capture::encode(sim::xdr_fault_request, &fault), {});
  e->callFields.add("control.procedure", 11);
  e->callFields.add("control.kind", 2);
  e->callFields.add("control.milliseconds", 2500);
  add(sim::kControlReset, "RESET", {}, {});
  sim::OverlapReport report{3, 41};
  e = add(sim::kControlOverlapReport, "OVERLAP_REPORT", {},
          capture::encode(sim::xdr_overlap_report, &report));
  e->replyFields.add("control.peak", 3);
  e->replyFields.add("control.served", 41);
  sim::HostFaultRequest hostFault{0x7F000003, {13, 1, 0}};
  e = add(sim::kControlSetHostFault, "SET_HOST_FAULT",
          capture::encode(sim::xdr_host_fault_request, &hostFault), {});
  e->callFields.add("control.address", "127.0.0.3");
  e->callFields.add("control.procedure", 13);
  e->callFields.add("control.kind", 1);
  e->callFields.add("control.milliseconds", 0);
  sim::HostModeRequest hostMode{0x7F000004, sim::kHostDown | sim::kHostRefuseCallers};
  e = add(sim::kControlSetHostMode, "SET_HOST_MODE",
          capture::encode(sim::xdr_host_mode_request, &hostMode), {});
  e->callFields.add("control.address", "127.0.0.4");
  e->callFields.add("control.mode", "0x00000005");
  e->callFields.add("control.mode.down", 1);
  e->callFields.add("control.mode.unregistered", 0);
  e->callFields.add("control.mode.refuseCallers", 1);
  e = add(sim::kControlResetHost, "RESET_HOST", words({0}), {});
  e->callFields.add("control.address", "0.0.0.0");
  // A procedure the dissector does not know: its words, one by one.
  e = add(9, "control procedure 9", words({5, 0xFFFFFFFF, 12}), words({64}));
  for (int32_t v : {5, -1, 12}) e->callFields.add("word", v);
  e->replyFields.add("word", 64);
  return out;
}

nlohmann::json expectation(uint32_t frame, const std::string& kind, const Exchange& e,
                           const Fields& f) {
  return {{"frame", frame},
          {"kind", kind},
          {"program", e.program},
          {"procedure", e.procedure},
          {"fields", f.json()}};
}

bool write_json(const std::string& path, const nlohmann::json& j) {
  std::ofstream out(path);
  out << j.dump(1) << '\n';
  return static_cast<bool>(out);
}

bool write_records(const std::string& dir) {
  std::vector<Exchange> exchanges;
  uint32_t count = 0;
  const talvane::ProcedureInfo* table = talvane::procedure_table(&count);
  std::vector<uint32_t> numbers = {0};
  for (uint32_t i = 0; i < count; ++i) numbers.push_back(table[i].number);
  for (uint32_t n : numbers) {
    Exchange e;
    if (!capture::admin_sample(n, &e)) {
      std::fprintf(stderr, "no sample for procedure %u %s\n", n, admin_name(n).c_str());
      return false;
    }
    if ((n != 0 && e.arguments.empty()) ||
        (n != 0 && n != talvane::kProcServerVersion && e.results.empty())) {
      std::fprintf(stderr, "procedure %u: the library did not encode the sample\n", n);
      return false;
    }
    note_admin_procedure(e);
    exchanges.push_back(std::move(e));
  }
  for (Exchange& e : control_samples()) exchanges.push_back(std::move(e));

  capture::PcapWriter pcap(dir + "/records.pcap");
  capture::Conversation tcp(pcap, 51234, 47113);
  nlohmann::json records = nlohmann::json::array();
  uint32_t xid = 0x5A000001;
  for (size_t i = 0; i < exchanges.size(); ++i, ++xid) {
    const Exchange& e = exchanges[i];
    Bytes call = capture::call_message(xid, e.program, 1, e.procedure, e.arguments);
    Bytes reply = capture::reply_message(xid, e.results);
    if (i + 2 == exchanges.size()) {
      // The last two exchanges pipelined: both calls in one segment, then
      // both replies in one.
      const Exchange& next = exchanges[i + 1];
      Bytes calls = capture::mark(call);
      Bytes second = capture::mark(
          capture::call_message(xid + 1, next.program, 1, next.procedure, next.arguments));
      calls.insert(calls.end(), second.begin(), second.end());
      uint32_t callFrame = tcp.send(true, calls);
      Bytes replies = capture::mark(reply);
      Bytes secondReply = capture::mark(capture::reply_message(xid + 1, next.results));
      replies.insert(replies.end(), secondReply.begin(), secondReply.end());
      uint32_t replyFrame = tcp.send(false, replies);
      records.push_back(expectation(callFrame, "call", e, e.callFields));
      records.push_back(expectation(callFrame, "call", next, next.callFields));
      records.push_back(expectation(replyFrame, "reply", e, e.replyFields));
      records.push_back(expectation(replyFrame, "reply", next, next.replyFields));
      break;
    }
    std::vector<size_t> callFragments, callSegments, replyFragments, replySegments;
    switch (i % 4) {
      case 1:  // the call in two fragments
        callFragments = {call.size() / 2};
        break;
      case 2:  // the call over three segments, one cut inside the record mark
        callSegments = {2, call.size() / 2};
        break;
      case 3:  // the reply in two fragments over two segments
        replyFragments = {reply.size() / 3};
        replySegments = {reply.size() / 2 + 4};
        break;
    }
    uint32_t callFrame = tcp.send(true, capture::mark(call, callFragments), callSegments);
    uint32_t replyFrame = tcp.send(false, capture::mark(reply, replyFragments), replySegments);
    records.push_back(expectation(callFrame, "call", e, e.callFields));
    records.push_back(expectation(replyFrame, "reply", e, e.replyFields));
  }
  // A fresh connection whose first segment is two bytes of its first
  // record mark.
  capture::Conversation fresh(pcap, 51300, 47113);
  xid += 2;
  Exchange e;
  capture::admin_sample(talvane::kProcGetDBVersion, &e);
  note_admin_procedure(e);
  uint32_t callFrame = fresh.send(
      true, capture::mark(capture::call_message(xid, e.program, 1, e.procedure, e.arguments)),
      {2, 9});
  uint32_t replyFrame = fresh.send(false, capture::mark(capture::reply_message(xid, e.results)));
  records.push_back(expectation(callFrame, "call", e, e.callFields));
  records.push_back(expectation(replyFrame, "reply", e, e.replyFields));
  if (!pcap.ok() || !write_json(dir + "/records.json", {{"records", records}})) return false;

  // A client whose ephemeral port has a dissector of its own (44322).
  capture::PcapWriter other(dir + "/port-taken.pcap");
  capture::Conversation taken(other, 44322, 47113);
  Exchange t;
  capture::admin_sample(talvane::kProcGetTaskList, &t);
  note_admin_procedure(t);
  nlohmann::json takenRecords = nlohmann::json::array();
  callFrame = taken.send(
      true, capture::mark(capture::call_message(xid, t.program, 1, t.procedure, t.arguments)));
  replyFrame = taken.send(false, capture::mark(capture::reply_message(xid, t.results)));
  takenRecords.push_back(expectation(callFrame, "call", t, t.callFields));
  takenRecords.push_back(expectation(replyFrame, "reply", t, t.replyFields));
  return other.ok() && write_json(dir + "/port-taken.json", {{"records", takenRecords}});
}

// Cuts every `step` bytes of `size` (none for a step of 0).
std::vector<size_t> every(size_t step, size_t size) {
  std::vector<size_t> cuts;
  if (step == 0) return cuts;
  for (size_t at = step; at < size; at += step) cuts.push_back(at);
  return cuts;
}

// Records cut as a sender may cut them: a call sent four bytes a segment,
// calls and replies in 12-byte fragments (shorter than a call's header) in
// one segment and a segment a fragment.
bool write_streams(const std::string& dir) {
  capture::PcapWriter pcap(dir + "/streams.pcap");
  nlohmann::json records = nlohmann::json::array();
  struct Cut {
    uint16_t port;
    uint32_t procedure;
    size_t callFragment, callSegment, replyFragment, replySegment;  // 0: whole
  };
  const Cut cuts[] = {
      {51400, talvane::kProcGetDBPermis, 0, 4, 0, 0},
      {51401, talvane::kProcGetAuditTrail, 12, 0, 12, 0},
      {51402, talvane::kProcGetTaskList, 12, 16, 12, 4},
  };
  uint32_t xid = 0x7C000001;
  for (const Cut& c : cuts) {
    capture::Conversation tcp(pcap, c.port, 47114);
    Exchange e;
    capture::admin_sample(c.procedure, &e);
    note_admin_procedure(e);
    Bytes call = capture::call_message(xid, e.program, 1, e.procedure, e.arguments);
    Bytes reply = capture::reply_message(xid, e.results);
    Bytes callBytes = capture::mark(call, every(c.callFragment, call.size()));
    Bytes replyBytes = capture::mark(reply, every(c.replyFragment, reply.size()));
    uint32_t callFrame = tcp.send(true, callBytes, every(c.callSegment, callBytes.size()));
    uint32_t replyFrame = tcp.send(false, replyBytes, every(c.replySegment, replyBytes.size()));
    records.push_back(expectation(callFrame, "call", e, e.callFields));
    records.push_back(expectation(replyFrame, "reply", e, e.replyFields));
    ++xid;
  }
  return pcap.ok() && write_json(dir + "/streams.json", {{"records", records}});
}

// Streams of another protocol that the heuristic must leave alone: a first
// segment of two bytes, and first words that are plausible record lengths
// (in a segment of their own, and followed by more bytes).
bool write_unrelated(const std::string& dir) {
  capture::PcapWriter pcap(dir + "/unrelated.pcap");
  auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A 2-byte length, then the message; the reply alike: 18 bytes from 00 10.
  capture::Conversation twoBytes(pcap, 40101, 40201);
  twoBytes.send(true, join({0x00, 0x10}, text("status, please!!")), {2});
  twoBytes.send(false, join({0x00, 0x10}, text("all is well, bye")));
  // A 4-byte length of 48 (a plausible record mark), the rest later.
  capture::Conversation lengthAlone(pcap, 40102, 40202);
  lengthAlone.send(true, join(words({48}), text("a message of forty-eight bytes, then a little.")),
                   {4});
  lengthAlone.send(false, join(words({8}), text("received")));
  // A length word of 1 MiB and what follows it in one segment of 20 bytes:
  // a call header as far as RPC version 3.
  capture::Conversation lengthFirst(pcap, 40103, 40203);
  lengthFirst.send(true, join(words({0x00100000, 1, 0, 3}), text("0123")));
  lengthFirst.send(false, join(words({0x00100000, 0}), text("xyz0")));
  return pcap.ok();
}

// A record over 16 MiB: the reply of GetRPCRolesListEx_V1 with 65,536
// entries, the layers' default entry limit; then, on another connection,
// a call whose record mark is over the dissector's cap.
bool write_large(const std::string& dir) {
  capture::PcapWriter pcap(dir + "/large.pcap");
  capture::Conversation tcp(pcap, 51500, 47115);
  constexpr uint32_t kEntries = 65536;
  uint32_t xid = 0x7D000001;
  int32_t room = static_cast<int32_t>(kEntries);
  talvane::ListRequest q{0, &room};
  Bytes call =
      capture::call_message(xid, talvane::ADMIN_PROGRAM, 1, talvane::kProcGetRolesListEx,
                            capture::encode(talvane::xdr_as_proc<talvane::xdr_ListRequest>, &q));
  std::vector<RoleEntryEx> entries(kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) {
    std::snprintf(entries[i].name, sizeof entries[i].name, "role-%u", i);
    entries[i].value1 = static_cast<int32_t>(i);
    entries[i].value2 = 7;
  }
  int32_t count = room, total = room;
  talvane::EntryListReply r{};
  r.kind = &talvane::kRoleEntriesEx;
  r.entryCount = &count;
  r.entriesLength = kEntries;
  r.entries = reinterpret_cast<char*>(entries.data());
  r.totalCount = &total;
  Bytes results = capture::encode(talvane::xdr_as_proc<talvane::xdr_EntryListReply>, &r);
  if (results.empty()) return false;
  Bytes reply = capture::mark(capture::reply_message(xid, results));
  uint32_t callFrame = tcp.send(true, capture::mark(call));
  uint32_t replyFrame = tcp.send(false, reply, every(65000, reply.size()));

  capture::Conversation over(pcap, 51501, 47115);
  Bytes header = capture::call_message(xid + 1, talvane::ADMIN_PROGRAM, 1,
                                       talvane::kProcSetDatabaseACLEx, words({1, 2, 3}));
  Bytes marked = words({0x80000000u | (40u << 20)});
  marked.insert(marked.end(), header.begin(), header.end());
  uint32_t overFrame = over.send(true, marked);
  uint32_t afterFrame = over.send(true, Bytes(1000, 0x41));
  return pcap.ok() && write_json(dir + "/large.json", {{"callFrame", callFrame},
                                                       {"replyFrame", replyFrame},
                                                       {"recordBytes", reply.size() - 4},
                                                       {"entries", kEntries},
                                                       {"overFrame", overFrame},
                                                       {"afterFrame", afterFrame}});
}

bool write_hostile(const std::string& dir) {
  capture::PcapWriter pcap(dir + "/hostile.pcap");
  capture::Conversation tcp(pcap, 52345, 38211);
  nlohmann::json cases = nlohmann::json::array();
  uint32_t xid = 0x6B000001;
  for (const capture::HostileCase& c : capture::hostile_cases()) {
    if (c.decodes(c.results)) {
      std::fprintf(stderr, "hostile case \"%s\": the library accepts the reply\n", c.name.c_str());
      return false;
    }
    uint32_t callFrame =
        tcp.send(true, capture::mark(capture::call_message(xid, talvane::ADMIN_PROGRAM, 1,
                                                           c.procedure, c.arguments)));
    uint32_t replyFrame =
        tcp.send(false, capture::mark(capture::reply_message(xid, c.results), c.fragmentCuts),
                 c.segmentCuts);
    cases.push_back({{"name", c.name},
                     {"procedure", c.procedure},
                     {"callFrame", callFrame},
                     {"replyFrame", replyFrame},
                     {"experts", c.experts}});
    ++xid;
  }
  if (!pcap.ok()) return false;
  return write_json(dir + "/hostile.json", {{"cases", cases}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  if (!write_records(dir) || !write_streams(dir) || !write_unrelated(dir) || !write_large(dir) ||
      !write_hostile(dir)) {
    std::fprintf(stderr, "%s: could not write the captures in %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
