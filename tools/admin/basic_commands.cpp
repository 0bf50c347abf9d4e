// ping, version and message.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "call.h"
#include "command_line.h"
#include "diagnose.h"
#include "main.h"
#include "output.h"
#include "talvane_admin.h"

namespace {

using console::Args;
using console::Json;
using console::Options;
using console::Param;

// A NULL call (procedure 0) on the engine's context, timed end to end.
int ping(const Options& o, const Args&) {
  auto start = std::chrono::steady_clock::now();
  int32_t status = 0;
  int32_t code = console::remote(
      o, [&] { return talvane_engine_null_call(console::engine(), o.server.c_str(), &status); });
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (code != TALVANE_ADMIN_OK) {
    const console::Diagnosis* why = console::last_diagnosis();
    std::string text = status == 0 ? "ping " + o.server + ": no task server answers"
                                   : "ping " + o.server + ": the NULL call failed (call status " +
                                         std::to_string(static_cast<int>(status)) + ")";
    Json data = Json::object();
    if (why != nullptr) data["diagnosis"] = why->json();
    int rc = console::fail(o, text, 1, data);
    if (why != nullptr && !o.json) std::fputs(why->text().c_str(), console::err());
    return rc;
  }
  if (!o.json)
    std::fprintf(console::out(), "%s: NULL call answered in %.3f ms\n",
                 console::safe(o.server).c_str(), ms);
  Json data;
  console::put_text(data, "server", o.server);
  data["roundTripMs"] = std::round(ms * 1000) / 1000;  // to the microsecond
  return console::finish(o, 0, data);
}

// The server's version, by the engine's query: a query that failed (no
// answer, an answer that does not decode) is that failure, never the
// version 1 the export would report.
int version(const Options& o, const Args& args) {
  bool raw = args.has("--raw");
  int32_t word = 0;
  int32_t code = console::remote(o, [&] {
    return talvane_engine_server_version(console::engine(), o.server.c_str(), raw ? 1 : 0, &word);
  });
  Json data = Json::object();
  if (code == 0) {
    data = {{"version", word}, {"raw", raw}};
    if (!o.json)
      std::fprintf(console::out(), "%s server version: %d (0x%08X)\n",
                   console::safe(o.server).c_str(), static_cast<int>(word),
                   static_cast<unsigned>(word));
  }
  return console::finish(o, code, data);
}

// The message of a code asked about. In JSON the code asked about is
// "errorCode" and its message "errorMessage"; "code" stays the result of
// the command. A code the library has no message of is said as unknown.
int message(const Options& o, const Args& args) {
  int32_t code = 0;
  if (args.positional.size() != 1 || !console::parse_int32(args.positional[0], &code))
    return console::usage_error("message needs one CODE");
  std::string text = console::message_of(code);
  Json data = {{"errorCode", code}, {"errorMessage", text}};
  if (text == "unknown error = " + std::to_string(code))
    return console::fail(o, std::to_string(code) + " is not a result code of the library", 1, data);
  if (!o.json) std::fprintf(console::out(), "%s\n", text.c_str());
  return console::finish(o, 0, o.json ? data : Json::object());
}

const bool registered =
    console::add_command({"ping",
                          "NULL call round trip (no export: the RPC NULL procedure)",
                          console::sends({talvane::kProcNull}),
                          {},
                          ping}) &&
    console::add_command(
        {"version",
         "the RPC server version (--raw: the word as sent, bit 28 kept)",
         console::sends({talvane::kProcServerVersion}),
         {{Param::kSwitch, "--raw", nullptr, "the word as the server sent it, bit 28 kept"}},
         version}) &&
    console::add_command({"message",
                          "the message of a result code (local)",
                          console::local(),
                          {{Param::kPositional, "CODE", nullptr, "a result code"}},
                          message});

}  // namespace
