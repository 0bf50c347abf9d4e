// ping, version and message.
#include <chrono>
#include <cstdio>

#include "console.h"
#include "oncrpc/client.h"
#include "talvane_admin.h"

namespace {

using console::Args;
using console::Options;

constexpr uint32_t kAdminProgram = 300364;
constexpr uint32_t kAdminVersion = 1;

int void_routine(oncrpc::XdrStream*, void*) { return 1; }

// A NULL call (procedure 0) through the runtime, timed end to end.
int ping(const Options& o, const Args& args) {
  if (!args.positional.empty()) return console::usage_error("ping takes no arguments");
  auto start = std::chrono::steady_clock::now();
  oncrpc::Client* client =
      oncrpc::client_create(o.server.c_str(), kAdminProgram, kAdminVersion, "tcp");
  if (client == nullptr) {
    std::fprintf(stderr, "ping %s: no task server answers (cannot open the RPC transport)\n",
                 o.server.c_str());
    return 1;
  }
  oncrpc::CallStatus status =
      oncrpc::client_call(client, 0, void_routine, nullptr, void_routine, nullptr, 10, 0);
  oncrpc::client_destroy(client);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != oncrpc::kCallSuccess) {
    std::fprintf(stderr, "ping %s: the NULL call failed (call status %d)\n", o.server.c_str(),
                 static_cast<int>(status));
    return 1;
  }
  if (o.json) {
    std::printf("{\"server\": %s, \"roundTripMs\": %.3f}\n", console::json_string(o.server).c_str(),
                ms);
  } else {
    std::printf("%s: NULL call answered in %.3f ms\n", o.server.c_str(), ms);
  }
  return 0;
}

int version(const Options& o, const Args& args) {
  if (!args.positional.empty()) return console::usage_error("version takes only --raw");
  bool raw = args.has("--raw");
  int32_t word = 0;
  int32_t code = raw ? GetRemoteTskServerRPCServerVersionEx(o.server.c_str(), 0, &word)
                     : GetRemoteTskServerRPCServerVersion(o.server.c_str(), 0, &word);
  if (code == 0) {
    if (o.json) {
      std::printf("{\"version\": %d, \"raw\": %s}\n", static_cast<int>(word),
                  raw ? "true" : "false");
    } else {
      std::printf("%s server version: %d (0x%08X)\n", o.server.c_str(), static_cast<int>(word),
                  static_cast<unsigned>(word));
    }
  }
  return console::finish(o, code);
}

int message(const Options& o, const Args& args) {
  int32_t code = 0;
  if (args.positional.size() != 1 || !console::parse_int32(args.positional[0], &code))
    return console::usage_error("message needs one CODE");
  std::string text = console::message_of(code);
  if (o.json) {
    std::printf("{\"code\": %d, \"message\": %s}\n", static_cast<int>(code),
                console::json_string(text).c_str());
  } else {
    std::printf("%s\n", text.c_str());
  }
  return 0;
}

const bool registered =
    console::add_command(
        {"ping", "", "NULL call round trip (no export: the runtime alone)", true, "", "", ping}) &&
    console::add_command({"version", "[--raw]",
                          "the RPC server version (--raw: the word as sent, bit 28 kept)", true,
                          "--raw", "", version}) &&
    console::add_command(
        {"message", "CODE", "the message of a result code (local)", false, "", "", message});

}  // namespace
