/*
 * Wraps payload bytes in Ethernet, IPv4 and TCP headers and appends each frame to a pcap file,
 * checksums filled in. A Conversation opens with a handshake, then cuts what it sends into
 * segments and advances the sender's sequence number. Conversations can share one PcapWriter,
 * which numbers frames across them in write order and remembers a failed write for ok().
 */
#include "pcap_writer.h"

#include <algorithm>

#include "oncrpc/big_endian.h"

namespace capture {
namespace {

constexpr uint8_t kSyn = 0x02, kAck = 0x10, kPsh = 0x08;

void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// The Internet checksum over `b`, from `sum` on.
uint16_t checksum(const uint8_t* p, size_t n, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += (uint32_t{p[i]} << 8) | p[i + 1];
  // An odd last byte counts as the high half of a word; the zero low half is never written to the
  // frame.
  if (n % 2) sum += uint32_t{p[n - 1]} << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// pcap's own header words are in the writer's byte order (little-endian
// here, as the magic says).
void le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void le16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

PcapWriter::PcapWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
  // Without a file ok() stays false, yet segment() still builds and numbers frames.
  if (file_ == nullptr) return;
  Bytes h;
  le32(h, 0xA1B2C3D4);
  le16(h, 2);
  le16(h, 4);
  le32(h, 0);
  le32(h, 0);
  le32(h, 65535);
  le32(h, 1);  // Ethernet
  failed_ = std::fwrite(h.data(), 1, h.size(), file_) != h.size();
}

PcapWriter::~PcapWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

uint32_t PcapWriter::segment(uint16_t from, uint16_t to, uint32_t seq, uint32_t ack, uint8_t flags,
                             const uint8_t* payload, size_t size) {
  Bytes f(12, 0);  // both MAC addresses zero, as on loopback
  put16(f, 0x0800);
  const size_t ipStart = f.size();
  put16(f, 0x4500);
  // This 16-bit field counts both headers, so long payloads need cuts: 65,000 bytes give 65,040.
  put16(f, static_cast<uint16_t>(20 + 20 + size));
  put16(f, ipId_++);
  put16(f, 0x4000);  // don't fragment
  f.push_back(64);
  f.push_back(6);  // TCP
  put16(f, 0);
  oncrpc::append_be32(f, 0x7F000001);
  oncrpc::append_be32(f, 0x7F000001);
  // Summed while its own field is still zero, then patched in; the TCP sum below is done the same
  // way.
  uint16_t ipSum = checksum(f.data() + ipStart, 20);
  f[ipStart + 10] = static_cast<uint8_t>(ipSum >> 8);
  f[ipStart + 11] = static_cast<uint8_t>(ipSum);
  const size_t tcpStart = f.size();
  put16(f, from);
  put16(f, to);
  oncrpc::append_be32(f, seq);
  oncrpc::append_be32(f, ack);
  f.push_back(0x50);  // 20-byte header
  f.push_back(flags);
  put16(f, 65535);
  put16(f, 0);
  put16(f, 0);
  f.insert(f.end(), payload, payload + size);
  // The pseudo-header: both addresses, protocol, TCP length.
  uint32_t pseudo = 0x7F00 + 0x0001 + 0x7F00 + 0x0001 + 6 + static_cast<uint32_t>(20 + size);
  uint16_t tcpSum = checksum(f.data() + tcpStart, 20 + size, pseudo);
  f[tcpStart + 16] = static_cast<uint8_t>(tcpSum >> 8);
  f[tcpStart + 17] = static_cast<uint8_t>(tcpSum);

  ++frames_;
  Bytes rec;
  // Time advances one millisecond a frame, so captures repeat exactly: frame 1 is at .001000,
  // frame 1000 one full second after the base.
  le32(rec, 1700000000 + frames_ / 1000);
  le32(rec, (frames_ % 1000) * 1000);
  le32(rec, static_cast<uint32_t>(f.size()));
  le32(rec, static_cast<uint32_t>(f.size()));
  if (file_ == nullptr || std::fwrite(rec.data(), 1, rec.size(), file_) != rec.size() ||
      std::fwrite(f.data(), 1, f.size(), file_) != f.size())
    failed_ = true;
  return frames_;
}

Conversation::Conversation(PcapWriter& pcap, uint16_t clientPort, uint16_t serverPort)
    : pcap_(pcap), client_(clientPort), server_(serverPort) {
  // A SYN uses up one sequence number: it goes out at 999 so that the client's first payload byte
  // is 1000. These three frames are numbered too, so a file's first payload is frame 4.
  pcap_.segment(client_, server_, clientSeq_ - 1, 0, kSyn, nullptr, 0);
  pcap_.segment(server_, client_, serverSeq_ - 1, clientSeq_, kSyn | kAck, nullptr, 0);
  pcap_.segment(client_, server_, clientSeq_, serverSeq_, kAck, nullptr, 0);
}

uint32_t Conversation::send(bool toServer, const Bytes& payload, const std::vector<size_t>& cuts) {
  std::vector<size_t> ends = cuts;
  ends.push_back(payload.size());
  std::sort(ends.begin(), ends.end());
  size_t start = 0;
  uint32_t frame = 0;
  for (size_t end : ends) {
    // Zero and repeated cuts add no segment; an empty payload sends nothing and returns 0. Cuts
    // must not exceed the payload's size.
    if (end <= start) continue;
    // A reference, so the advance below updates the sender's counter: 18 bytes cut at 2 start at
    // 1000 and 1002.
    uint32_t& seq = toServer ? clientSeq_ : serverSeq_;
    uint32_t ack = toServer ? serverSeq_ : clientSeq_;
    frame = toServer ? pcap_.segment(client_, server_, seq, ack, kPsh | kAck,
                                     payload.data() + start, end - start)
                     : pcap_.segment(server_, client_, seq, ack, kPsh | kAck,
                                     payload.data() + start, end - start);
    seq += static_cast<uint32_t>(end - start);
    start = end;
  }
  return frame;
}

}  // namespace capture
