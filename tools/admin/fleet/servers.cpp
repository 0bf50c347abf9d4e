#include "servers.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fleet {
namespace {

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\f\v";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool valid_name(const std::string& name) {
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7f || c == ',') return false;
  return true;
}

// Adds a name, refusing one given twice; `where` says where it was found.
bool add(const std::string& name, const std::string& where,
         std::map<std::string, std::string>* seen, std::vector<std::string>* servers,
         std::string* error) {
  if (!valid_name(name)) return *error = where + ": not a server name: \"" + name + "\"", false;
  auto [it, fresh] = seen->emplace(name, where);
  if (!fresh)
    return *error = where + ": " + name + " is listed twice (also " + it->second + ")", false;
  servers->push_back(name);
  return true;
}

}  // namespace

bool parse_server_lines(std::istream& in, const std::string& source,
                        std::vector<std::string>* servers, std::string* error) {
  std::vector<std::string> out;
  std::map<std::string, std::string> seen;
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    std::string name = trim(line.substr(0, line.find('#')));
    if (name.empty()) continue;
    if (!add(name, source + " line " + std::to_string(number), &seen, &out, error)) return false;
  }
  if (in.bad()) return *error = source + ": read error", false;
  if (out.empty()) return *error = source + " names no server", false;
  *servers = std::move(out);
  return true;
}

bool parse_servers(const std::string& list, std::istream& input, std::vector<std::string>* servers,
                   std::string* error) {
  if (list == "-") return parse_server_lines(input, "standard input", servers, error);
  if (!list.empty() && list[0] == '@') {
    std::string path = list.substr(1);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return *error = path + " is a directory", false;
    std::ifstream file(path);
    if (!file) return *error = "cannot read " + path + ": " + std::strerror(errno), false;
    return parse_server_lines(file, path, servers, error);
  }
  std::vector<std::string> out;
  std::map<std::string, std::string> seen;
  std::istringstream items(list);
  std::string item;
  size_t position = 1;
  for (; std::getline(items, item, ','); ++position) {
    std::string name = trim(item);
    std::string where = "--servers item " + std::to_string(position);
    if (name.empty()) return *error = where + " is empty", false;
    if (!add(name, where, &seen, &out, error)) return false;
  }
  if (!list.empty() && list.back() == ',')
    return *error = "--servers item " + std::to_string(position) + " is empty", false;
  if (out.empty()) return *error = "--servers names no server", false;
  *servers = std::move(out);
  return true;
}

}  // namespace fleet
