/*
 * Judges a target by its text alone, with no name lookup: a colon makes it an IPv6 address or
 * nothing, and other text is walked label by label, the last label deciding whether it has to be a
 * dotted IPv4 address.
 */
#include "target.h"

#include <arpa/inet.h>

#include <cctype>

namespace exporter {

std::string target_problem(const std::string& target) {
  if (target.empty()) return "the target is empty";
  if (target.find(':') != std::string::npos) {
    in6_addr address;
    if (inet_pton(AF_INET6, target.c_str(), &address) == 1) return "";
    return "it has a colon but is not an IPv6 address";
  }
  std::string name = target;
  if (name.back() == '.') name.pop_back();  // the root's label
  if (name.size() > 253) return "it is longer than 253 bytes";
  size_t start = 0;
  bool digitsOnly = true;  // the last label, so far
  // Runs one step past the end, so that the last label is closed as if by a dot. "a..b" has an
  // empty label at its second dot, and "." alone, emptied above, has one at i = 0.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '.') {
      unsigned char c = static_cast<unsigned char>(name[i]);
      if (!std::isalnum(c) && c != '-') {
        if (c < ' ' || c >= 0x7f) return "it holds a byte that is not a letter, digit or hyphen";
        return std::string("it holds '") + static_cast<char>(c) +
               "', which is not a letter, digit or hyphen";
      }
      continue;
    }
    std::string label = name.substr(start, i - start);
    if (label.empty()) return "it has an empty label";
    if (label.size() > 63) return "the label \"" + label + "\" is longer than 63 bytes";
    if (label.front() == '-' || label.back() == '-')
      return "the label \"" + label + "\" begins or ends with a hyphen";
    digitsOnly = label.find_first_not_of("0123456789") == std::string::npos;
    start = i + 1;
  }
  if (digitsOnly) {
    // All digits at the end: an IPv4 address or nothing.
    in_addr address;
    if (target.back() != '.' && inet_pton(AF_INET, target.c_str(), &address) == 1) return "";
    return "it is not a dotted IPv4 address, and a host name does not end in digits only";
  }
  return "";
}

}  // namespace exporter
