// ONC RPC calls and replies around a record's bytes, with record marking.
#pragma once

#include <cstdint>
#include <vector>

#include "pcap_writer.h"

namespace capture {

// A call message: xid, CALL, RPC version 2, program, version, procedure,
// AUTH_NONE credentials and verifier, then the arguments.
Bytes call_message(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure,
                   const Bytes& arguments);
// An accepted SUCCESS reply with the results.
Bytes reply_message(uint32_t xid, const Bytes& results);
// The message with record marks, cut into fragments at the given offsets
// of the message (none: one fragment).
Bytes mark(const Bytes& message, const std::vector<size_t>& cuts = {});

// 32-bit words and counted texts, for records made by hand.
class Words {
 public:
  Words& word(uint32_t v);
  Words& optional(int32_t v) { return word(1).word(static_cast<uint32_t>(v)); }
  Words& absent() { return word(0); }
  // Counted bytes: the count word (`count`, or the byte count), the bytes,
  // zero fill.
  Words& text(const std::string& bytes, int64_t count = -1);
  Words& entry(const std::string& name, size_t units, std::initializer_list<int32_t> values);
  const Bytes& bytes() const { return b_; }

 private:
  Bytes b_;
};

}  // namespace capture
