#include "servers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>

#include "common/hosts.h"

namespace fleet {
namespace {

std::string trim(const std::string& text) {
  // '\r' is here so that lines ending in CRLF lose it; '\n' is not, so one inside a comma item
  // stays and valid_name refuses it.
  const char* blanks = " \t\r\f\v";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool valid_name(const std::string& name) {
  // Read as unsigned, bytes from 0x80 up (UTF-8, say) don't turn negative and fall under the `<= '
  // '` test. An empty name passes, so callers deal with that first.
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7f || c == ',') return false;
  return true;
}

// The host a name stands for, as the resolver reads a numeric address
// (so that two spellings of one address are one host); a name that is
// not numeric stands for itself, without regard to case.
std::string host_key(const std::string& name) {
  addrinfo hints{};
  // Numeric parsing only: no name is looked up on the network here.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
    char text[NI_MAXHOST] = "";
    int r = getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST);
    freeaddrinfo(found);
    if (r == 0) return text;
  }
  // "DB1.Example." and "db1.example" share one key; a lone "." is kept, so the key doesn't become
  // empty.
  std::string key;
  for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (key.size() > 1 && key.back() == '.') key.pop_back();
  return key;
}

class Builder {
 public:
  explicit Builder(ServerList* out) : out_(out) {}

  // Adds one item (a name or a range); `where` says where it was found.
  bool add(const std::string& item, const std::string& where, std::string* error) {
    if (!valid_name(item)) return *error = where + ": not a server name: \"" + item + "\"", false;
    uint32_t first = 0, last = 0;
    if (common::parse_ipv4_range(item, &first, &last)) {
      if (first > last) return *error = where + ": range " + item + " runs backwards", false;
      if (last - first >= kMostServers - out_->servers.size())
        return *error = too_many(where), false;
      for (uint64_t a = first; a <= last; ++a)
        one(common::dotted_ipv4(static_cast<uint32_t>(a)), where);
      return true;
    }
    if (out_->servers.size() >= kMostServers) return *error = too_many(where), false;
    one(item, where);
    return true;
  }

 private:
  static std::string too_many(const std::string& where) {
    return where + ": more than " + std::to_string(kMostServers) + " servers";
  }

  void one(const std::string& name, const std::string& where) {
    // emplace leaves an existing entry alone, so `it` then holds the first spelling and place,
    // which the dropped note quotes.
    auto [it, fresh] = seen_.emplace(host_key(name), std::make_pair(name, where));
    if (fresh) {
      out_->servers.push_back(name);
      return;
    }
    out_->dropped.push_back(name + " (" + where + ") is " + it->second.first + " (" +
                            it->second.second + ")");
  }

  ServerList* out_;
  std::map<std::string, std::pair<std::string, std::string>> seen_;  // key: first name, where
};

bool parse_lines(const std::string& text, const std::string& source, ServerList* out,
                 std::string* error) {
  ServerList list;
  Builder builder(&list);
  std::istringstream in(text);
  std::string line;
  // Blank and comment lines are counted too, so errors give the line's true number in the source.
  for (size_t number = 1; std::getline(in, line); ++number) {
    std::string name = trim(line.substr(0, line.find('#')));
    if (name.empty()) continue;
    if (!builder.add(name, source + " line " + std::to_string(number), error)) return false;
  }
  if (list.servers.empty()) return *error = source + " names no server", false;
  *out = std::move(list);
  return true;
}

}  // namespace

bool parse_servers(const std::string& list, const Reader& read, ServerList* out,
                   std::string* error) {
  if (list == "-" || (!list.empty() && list[0] == '@')) {
    std::string source = list == "-" ? "-" : list.substr(1);
    std::string name = list == "-" ? "standard input" : source;
    std::string text, reason;
    if (!read(source, &text, &reason)) return *error = "cannot read " + name + ": " + reason, false;
    return parse_lines(text, name, out, error);
  }
  ServerList result;
  Builder builder(&result);
  std::istringstream items(list);
  std::string item;
  size_t position = 1;
  for (; std::getline(items, item, ','); ++position) {
    std::string name = trim(item);
    std::string where = "--servers item " + std::to_string(position);
    if (name.empty()) return *error = where + " is empty", false;
    if (!builder.add(name, where, error)) return false;
  }
  // getline yields no item after a final comma: "a,b," gives two, leaving position at 3, the empty
  // item reported here.
  if (!list.empty() && list.back() == ',')
    return *error = "--servers item " + std::to_string(position) + " is empty", false;
  if (result.servers.empty()) return *error = "--servers names no server", false;
  *out = std::move(result);
  return true;
}

}  // namespace fleet
