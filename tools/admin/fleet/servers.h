// The list of servers a fleet command runs on.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace fleet {

// Parses --servers LIST: "a,b,c"; "@FILE", one server a line; or "-",
// the same from `input`. In a file, '#' starts a comment to the end of
// the line and blanks around a name are ignored, as are empty lines.
// Refuses (false, with the reason in *error) an empty name in a comma
// list, a name with blanks or control characters inside, a name listed
// twice, a file that cannot be read, and a list with no server.
bool parse_servers(const std::string& list, std::istream& input, std::vector<std::string>* servers,
                   std::string* error);

// Parses the lines of a server file (`source` names it in errors).
bool parse_server_lines(std::istream& in, const std::string& source,
                        std::vector<std::string>* servers, std::string* error);

}  // namespace fleet
