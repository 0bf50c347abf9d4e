/*
 * Builds RPC messages as big-endian 32-bit words, then frames them for a TCP stream. Words
 * assembles headers and handmade bodies; call_message and reply_message put 40 and 24 header bytes
 * before the body, and mark() adds the record marks last.
 */
#include "rpc_records.h"

#include <algorithm>
#include <string>

#include "oncrpc/big_endian.h"

namespace capture {

Words& Words::word(uint32_t v) {
  oncrpc::append_be32(b_, v);
  return *this;
}

Words& Words::text(const std::string& bytes, int64_t count) {
  // An explicit count is written as given, even if it disagrees with the bytes that follow.
  word(static_cast<uint32_t>(count < 0 ? bytes.size() : count));
  b_.insert(b_.end(), bytes.begin(), bytes.end());
  while (b_.size() % 4) b_.push_back(0);
  return *this;
}

Words& Words::entry(const std::string& name, size_t units, std::initializer_list<int32_t> values) {
  // One word a character, cut or zero-filled to `units`; the uint8_t cast keeps bytes over 0x7F
  // from being sign-extended.
  for (size_t i = 0; i < units; ++i) word(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
  for (int32_t v : values) word(static_cast<uint32_t>(v));
  return *this;
}

Bytes call_message(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure,
                   const Bytes& arguments) {
  Words w;
  w.word(xid).word(0).word(2).word(program).word(version).word(procedure);
  w.word(0).word(0).word(0).word(0);
  Bytes b = w.bytes();
  b.insert(b.end(), arguments.begin(), arguments.end());
  return b;
}

Bytes reply_message(uint32_t xid, const Bytes& results) {
  Words w;
  w.word(xid).word(1).word(0).word(0).word(0).word(0);
  Bytes b = w.bytes();
  b.insert(b.end(), results.begin(), results.end());
  return b;
}

Bytes mark(const Bytes& message, const std::vector<size_t>& cuts) {
  std::vector<size_t> ends;
  for (size_t c : cuts)
    if (c > 0 && c < message.size()) ends.push_back(c);
  std::sort(ends.begin(), ends.end());
  // Added after the filtering, so even an empty message gets one final fragment.
  ends.push_back(message.size());
  Bytes out;
  size_t start = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    uint32_t length = static_cast<uint32_t>(ends[i] - start);
    // The top bit marks the last fragment: 40 bytes cut at 12 give 0x0000000C, then 0x8000001C.
    uint32_t header = length | (i + 1 == ends.size() ? 0x80000000u : 0u);
    oncrpc::append_be32(out, header);
    out.insert(out.end(), message.begin() + static_cast<std::ptrdiff_t>(start),
               message.begin() + static_cast<std::ptrdiff_t>(ends[i]));
    start = ends[i];
  }
  return out;
}

}  // namespace capture
