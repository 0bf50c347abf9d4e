// Writes the dissector's test captures into DIR:
//   records.pcap/.json  a call and a reply of every procedure of the admin
//                       program (encoded by the library's record routines)
//                       and of the simulator's control program, with every
//                       field value the dissector must show
//   port-taken.pcap/.json  one exchange from a client port that another
//                       dissector is registered for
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
  if (!write_records(dir) || !write_hostile(dir)) {
    std::fprintf(stderr, "%s: could not write the captures in %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
