// The list of servers a fleet command runs on.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fleet {

// The most servers one list may name, ranges expanded (as many as the
// simulator's --hosts serves).
constexpr size_t kMostServers = 65536;

struct ServerList {
  std::vector<std::string> servers;  // each distinct host once, in the order first given
  std::vector<std::string> dropped;  // "NAME (where) is NAME (where)" for each repeat left out
};

// Reads the whole of a list's source: "-" for standard input, else a
// path; false with the reason.
using Reader =
    std::function<bool(const std::string& source, std::string* text, std::string* reason)>;

// Parses --servers LIST: "a,b,c"; "@FILE", one item a line; or "-", the
// same from standard input; both through `read`. In a file, '#' starts a
// comment to the end of the line and blanks around an item are ignored,
// as are empty lines. An item is a host name or address, or a range
// FIRST-LAST of numeric IPv4 addresses (as the simulator's --hosts takes
// them). A host given twice, in one form or another (127.0.0.02 and
// 127.0.0.2 are one address to the resolver; names are compared without
// regard to case), is run once and noted in `dropped`. Refuses (false,
// with the reason in *error) an empty item in a comma list, a name with
// blanks or control characters inside, a range backwards or of more than
// kMostServers, a source that cannot be read, and a list with no server.
bool parse_servers(const std::string& list, const Reader& read, ServerList* out,
                   std::string* error);

}  // namespace fleet
