// One read or write of the layer-agreement table through the C++ layer,
// printed as one JSON object on standard output:
//   layers_cpp client|fleet OPERATION SERVER [TIME_LIMIT_MS]
// OPERATION: status, audit, tasks, acl, version, or set_state=VALUE (any
// 64-bit integer, handed to the layer as it is). `client` makes the call
// on a Client (code, outcome, writeSent, the diagnosis cause after a call
// that did not reach the server, or `refused` with the reason when the
// layer threw before sending); `fleet` runs it through fleet::run (code,
// outcome, sent, writeSent).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "talvane_admin.hpp"

namespace ta = talvane::admin;
using nlohmann::json;

namespace {

// The operation named `name` on a client; what it read goes into `out`.
std::function<void(const ta::Client&, json*)> operation(const std::string& name) {
  if (name == "status")
    return [](const ta::Client& c, json* out) { (*out)["value"] = c.all_statuses().word; };
  if (name == "audit")
    return [](const ta::Client& c, json* out) {
      ta::AuditTrail a = c.audit_trail();
      (*out)["value"] = {a.value1, a.value2};
    };
  if (name == "tasks")
    return [](const ta::Client& c, json* out) { (*out)["value"] = c.task_list().size(); };
  if (name == "acl")
    return [](const ta::Client& c, json* out) { (*out)["value"] = c.acl().size(); };
  if (name == "version")
    return [](const ta::Client& c, json* out) { (*out)["value"] = c.version(); };
  const std::string set = "set_state=";
  if (name.compare(0, set.size(), set) == 0) {
    const long long state = std::stoll(name.substr(set.size()));
    return [state](const ta::Client& c, json*) { c.set_state(state); };
  }
  throw std::invalid_argument("unknown operation " + name);
}

json on_client(const std::string& op, const std::string& server, int32_t limit_ms) {
  ta::ClientOptions options;
  options.time_limit_ms = limit_ms;
  ta::Client client(server, options);
  json out = {{"code", 0}};
  auto call = operation(op);
  try {
    call(client, &out);
  } catch (const ta::Error& e) {
    out["code"] = e.code();
    if (ta::unreached(e.code())) out["cause"] = client.diagnose(false).cause;
  } catch (const std::logic_error& e) {
    // A value the layer refuses before anything is sent.
    return {{"refused", e.what()}};
  }
  const int32_t code = out["code"].get<int32_t>();
  out["outcome"] = talvane_engine_outcome_word(client.last_outcome(code));
  out["writeSent"] = client.last_write_sent();
  return out;
}

json on_fleet(const std::string& op, const std::string& server, int32_t limit_ms) {
  ta::fleet::Options options;
  options.server_time_limit_ms = limit_ms;
  auto call = operation(op);
  json read;
  const std::vector<ta::fleet::Result> results =
      ta::fleet::run({server}, options, [&](const ta::Client& c) { call(c, &read); });
  const ta::fleet::Result& r = results.at(0);
  json out = {{"code", r.code},
              {"outcome", r.outcome_word()},
              {"sent", r.sent},
              {"writeSent", r.write_sent},
              {"error", r.error}};
  if (read.contains("value")) out["value"] = read["value"];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: layers_cpp client|fleet OPERATION SERVER [TIME_LIMIT_MS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int32_t limit_ms = argc == 5 ? static_cast<int32_t>(std::atoi(argv[4])) : 0;
  try {
    json out = mode == "fleet" ? on_fleet(argv[2], argv[3], limit_ms)
                               : on_client(argv[2], argv[3], limit_ms);
    std::cout << out.dump() << '\n';
  } catch (const std::exception& e) {
    std::fprintf(stderr, "layers_cpp: %s\n", e.what());
    return 2;
  }
  return 0;
}
