// A pcap file of TCP conversations on 127.0.0.1, synthesized frame by
// frame (Ethernet, IPv4, TCP) so that a dissector can be run over bytes
// that no socket carried.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace capture {

using Bytes = std::vector<uint8_t>;

class PcapWriter {
 public:
  explicit PcapWriter(const std::string& path);
  ~PcapWriter();
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

  bool ok() const { return file_ != nullptr && !failed_; }
  // One TCP segment; returns its frame number (the first is 1).
  uint32_t segment(uint16_t from, uint16_t to, uint32_t seq, uint32_t ack, uint8_t flags,
                   const uint8_t* payload, size_t size);

 private:
  std::FILE* file_;
  bool failed_ = false;
  uint32_t frames_ = 0;
  uint16_t ipId_ = 1;
};

// One TCP connection between a client port and a server port.
class Conversation {
 public:
  Conversation(PcapWriter& pcap, uint16_t clientPort, uint16_t serverPort);
  // The payload from the client (toServer) or the server, cut into segments
  // at the given offsets; returns the frame of the last segment.
  uint32_t send(bool toServer, const Bytes& payload, const std::vector<size_t>& cuts = {});

 private:
  PcapWriter& pcap_;
  uint16_t client_, server_;
  uint32_t clientSeq_ = 1000, serverSeq_ = 5000;
};

}  // namespace capture
