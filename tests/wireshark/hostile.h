// Crafted replies that break what the library checks, each with the call
// that states the caller's room, the expert information a dissector must
// show on it, and the code the library returns for the reply.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pcap_writer.h"

namespace capture {

struct HostileCase {
  std::string name;
  uint32_t procedure;
  Bytes arguments;
  Bytes results;
  std::vector<std::string> experts;           // talvane.expert.* ids
  std::function<bool(const Bytes&)> decodes;  // the library's decode of the results
  std::vector<size_t> fragmentCuts;           // reply fragments (offsets in the message)
  std::vector<size_t> segmentCuts;            // reply TCP segments (offsets in the stream)
};

std::vector<HostileCase> hostile_cases();

}  // namespace capture
