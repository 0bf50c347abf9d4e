#include "common/hosts.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace common {

bool parse_ipv4(const std::string& text, uint32_t* address) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *address = ntohl(a.s_addr);
  return true;
}

std::string dotted_ipv4(uint32_t address) {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool parse_ipv4_range(const std::string& text, uint32_t* first, uint32_t* last) {
  const size_t dash = text.find('-');
  return dash != std::string::npos && parse_ipv4(text.substr(0, dash), first) &&
         parse_ipv4(text.substr(dash + 1), last);
}

}  // namespace common
