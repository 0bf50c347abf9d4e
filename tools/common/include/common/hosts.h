// Dotted IPv4 addresses and FIRST-LAST ranges of them, as the simulator's
// --hosts and the console's --servers read them (POSIX builds).
#pragma once

#include <cstdint>
#include <string>

namespace common {

// A dotted IPv4 address in the form inet_pton takes, in host order.
bool parse_ipv4(const std::string& text, uint32_t* address);

// The dotted form of an address in host order.
std::string dotted_ipv4(uint32_t address);

// "FIRST-LAST", two dotted addresses; false for anything else. Whether
// FIRST comes before LAST is the caller's to say.
bool parse_ipv4_range(const std::string& text, uint32_t* first, uint32_t* last);

}  // namespace common
