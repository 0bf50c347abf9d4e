// Prints what the C++ layer decides, as JSON, for the Python test that holds
// the Python package to it: `policy` (the read policy's numbers and rule on
// a grid of cases), `describe SERVER PORT` (the words of every cause),
// `diagnose SERVER` (a diagnosis made now).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nlohmann/json.hpp"
#include "talvane_admin.hpp"

namespace ta = talvane::admin;
using Json = nlohmann::json;

namespace {

Json json_of(const ta::Diagnosis& d) {
  return {{"cause", d.cause}, {"found", d.found}, {"next", d.next}};
}

Json policy() {
  namespace p = ta::policy;
  Json out = {{"FIRST_TEXT_ROOM", p::kFirstTextRoom},   {"TEXT_LIMIT", p::kTextLimit},
              {"FIRST_LIST_ROOM", p::kFirstListRoom},   {"LIST_LIMIT", p::kListLimit},
              {"FIRST_ENTRY_ROOM", p::kFirstEntryRoom}, {"ENTRY_LIMIT", p::kEntryLimit},
              {"REPLY_TEXT_ROOM", p::kReplyTextRoom},   {"LIMIT_CODE", p::kLimitCode}};
  Json again = Json::array();
  for (int32_t code = -200; code <= 0; ++code)
    if (p::asks_again(code)) again.push_back(code);
  out["asks_again"] = again;
  // grown() over rooms, reports and limits around its edges.
  const int32_t values[] = {0,       1,          63,         64,         65,
                            128,     4096,       40000,      65535,      65536,
                            1 << 20, 0x3FFFFFFF, 0x40000000, 0x40000001, INT32_MAX};
  Json grown = Json::array();
  for (int32_t limit : values) {
    if (limit == 0) continue;
    for (int32_t room : values) {
      if (room > limit) continue;
      for (int32_t reported : values)
        grown.push_back({room, reported, limit, p::grown(room, reported, limit)});
    }
  }
  out["grown"] = grown;
  out["name_room"] = {{"RoleEntry", ta::name_room<RoleEntry>()},
                      {"RoleEntryEx", ta::name_room<RoleEntryEx>()}};
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Json out;
  if (argc == 2 && std::strcmp(argv[1], "policy") == 0) {
    out = policy();
  } else if (argc == 4 && std::strcmp(argv[1], "describe") == 0) {
    int port = std::atoi(argv[3]);
    for (const char* cause :
         {"unresolved", "no-portmapper", "not-registered", "refused", "no-answer", "other"}) {
      out[cause] = {json_of(ta::describe(cause, argv[2], port, false)),
                    json_of(ta::describe(cause, argv[2], port, true)),
                    json_of(ta::describe(cause, argv[2], port, false, true))};
    }
  } else if (argc == 3 && std::strcmp(argv[1], "diagnose") == 0) {
    out = json_of(ta::diagnose(argv[2]));
  } else {
    std::fputs("usage: layer_facts policy | describe SERVER PORT | diagnose SERVER\n", stderr);
    return 2;
  }
  std::puts(out.dump().c_str());
  return 0;
}
