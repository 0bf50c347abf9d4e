// Whether a scrape's target may be probed: a host name or an IPv4 or IPv6
// address.
#pragma once

#include <string>

namespace exporter {

// "" when `target` is a host name (labels of letters, digits and hyphens,
// 1 to 63 bytes, no hyphen at either end, at most 253 bytes in all, one
// final dot allowed), a dotted IPv4 address or an IPv6 address; else why
// it is not.
std::string target_problem(const std::string& target);

}  // namespace exporter
