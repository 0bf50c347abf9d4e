// Result records as lists of items, so that one set of hostile cases can be
// made from any export's valid reply: the items' own faults (texts, lists,
// optional flags, truncation) and the record's faults around them (xids,
// message types, rejections, fragments, closes, resets, silence, drip).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_server.h"

namespace hostile {

using testsupport::Bytes;
using testsupport::FakeServer;

// One item of a result record.
struct Item {
  enum Kind { kWord, kOptional, kText, kArray };
  Kind kind = kWord;
  int32_t value = 0;     // kWord, kOptional
  bool present = true;   // kOptional
  int bound = -1;        // kText, kArray: index of the optional item bounding it
  uint32_t room = 0;     // kText: the caller's room in bytes; kArray: in entries
  std::string text;      // kText
  Bytes entry;           // kArray: one entry in its wire form
  uint32_t entries = 0;  // kArray: entries sent
  bool leadSet = false;
  uint32_t lead = 0;  // the leading word sent instead of the natural one: the
                      // presence flag (kOptional) or the count word (kText, kArray)
};
using Result = std::vector<Item>;

Item word(int32_t value);
Item optional(int32_t value);
Item text(int bound, uint32_t room, std::string bytes);
Item array(int bound, uint32_t room, Bytes entry, uint32_t entries);

Bytes encode(const Result& result);

// A list entry in its wire form: the name as `units` characters (one
// 4-byte unit each, NUL-padded), then the integers.
Bytes entry_wire(const std::string& name, size_t units, std::initializer_list<int32_t> values);

struct Case {
  std::string name;
  bool valid = false;                        // the reply is valid after all: the export succeeds
  int32_t code = 0;                          // the export's code otherwise
  std::function<Bytes(uint32_t xid)> reply;  // whole record(s); empty: stay silent
  FakeServer::After after = FakeServer::After::kStayOpen;
  int dripMs = 0;
  bool endsByDeadline = false;  // the call's deadline ends it (short timeout)
};

// Every hostile case for an export whose valid result is `valid`.
std::vector<Case> cases_for(const Result& valid);

// The case that leaves a caller as a failure does: the connection closed
// right after the record mark.
Case closed_before_reply();

}  // namespace hostile
