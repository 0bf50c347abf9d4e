// The diagnosis of a server not reached: probes in the order a connection
// is made (name resolution, the portmapper, the admin program's
// registration, its port), and the words of each cause.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "context.h"
#include "oncrpc/client.h"
#include "oncrpc/pmap.h"
#include "oncrpc/socket.h"
#include "protocol/program.h"

namespace {

constexpr int kProbeMs = 3000;

struct Words {
  std::string found;
  std::string next;
};

// The words of `cause`; false for an unknown cause.
bool words_of(const std::string& cause, const std::string& server, int port, bool timedOut,
              bool rigPort, Words* out) {
  std::string at = server + " port " + std::to_string(port);
  if (rigPort && (cause == "no-portmapper" || cause == "not-registered"))
    at += " (from ONCRPC_PMAP_PORT)";
  if (cause == "unresolved") {
    *out = {"the name " + server + " does not resolve to an address",
            "check the spelling of the server name, or give the server's address"};
  } else if (cause == "no-portmapper") {
    *out = {"nothing answers at the portmapper, " + at,
            "check that the machine is up and its portmapper (rpcbind) runs, and that no "
            "firewall blocks the port"};
  } else if (cause == "not-registered") {
    *out = {"the portmapper at " + at + " has no admin program (300364 version 1) registered",
            "start the task server on " + server +
                ", or check that the server name names the right machine"};
  } else if (cause == "refused") {
    *out = {"the admin program is registered at " + at + ", but that port refuses connections",
            "the task server may have stopped without unregistering: restart it"};
  } else if (cause == "no-answer") {
    *out = {"the task server at " + at + " takes connections but did not answer " +
                (timedOut ? "in time" : "the call"),
            timedOut ? "it may be busy: try again later, or give a longer time limit"
                     : "it may be busy, hung or closing connections: try again later, or "
                       "check the server"};
  } else {
    return false;
  }
  return true;
}

// A step's deadline: a few seconds, never past the whole diagnosis's.
int64_t step_ends(int64_t ends) { return std::min(oncrpc::deadline_after(kProbeMs), ends); }

bool connects(const char* host, uint16_t port, int64_t ends) {
  intptr_t s = oncrpc::socket_connect(host, port, step_ends(ends));
  if (s == -1) return false;
  oncrpc::socket_close(s);
  return true;
}

// The cause, and the port its words name; "" when `ends` came before a
// step that failed could say why.
std::string probe(const char* server, uint16_t portmapper, int64_t ends, int* port) {
  *port = portmapper;
  auto cut = [&] { return oncrpc::clock_ms() >= ends; };
  if (oncrpc::name_resolves(server, step_ends(ends)) != oncrpc::Resolution::kResolves) {
    *port = 0;
    return cut() ? "" : "unresolved";
  }
  if (!connects(server, portmapper, ends)) return cut() ? "" : "no-portmapper";
  uint16_t admin = 0;
  switch (oncrpc::pmap_look_up_at(server, portmapper, talvane::ADMIN_PROGRAM,
                                  talvane::ADMIN_VERSION, step_ends(ends), &admin)) {
    case oncrpc::PortLookUp::kFound:
      break;
    case oncrpc::PortLookUp::kNotRegistered:
      return "not-registered";
    default:
      // It takes connections but gave no answer to the look-up, which says
      // nothing of what is registered.
      return cut() ? "" : "no-portmapper";
  }
  *port = admin;
  if (!connects(server, admin, ends)) return cut() ? "" : "refused";
  return "no-answer";
}

void put(char* to, uint32_t size, const std::string& text) {
  if (to != nullptr && size > 0) std::snprintf(to, size, "%s", text.c_str());
}

}  // namespace

extern "C" {

int32_t TALVANE_ENGINE_CALL talvane_engine_describe(const char* cause, const char* server,
                                                    int32_t port, int32_t timedOut, int32_t rigPort,
                                                    char* found, uint32_t foundSize, char* next,
                                                    uint32_t nextSize) {
  Words words;
  if (cause == nullptr || !words_of(cause, server != nullptr ? server : "", port, timedOut != 0,
                                    rigPort != 0, &words)) {
    put(found, foundSize, "");
    put(next, nextSize, "");
    return -1;
  }
  put(found, foundSize, words.found);
  put(next, nextSize, words.next);
  return 0;
}

int32_t TALVANE_ENGINE_CALL talvane_engine_diagnose(talvane_engine_context* context,
                                                    const char* server, int32_t timedOut,
                                                    char* cause, uint32_t causeSize, char* found,
                                                    uint32_t foundSize, char* next,
                                                    uint32_t nextSize, int32_t* port) {
  const uint16_t own = context != nullptr ? context->state.pmapPort : 0;
  const uint16_t portmapper = own != 0 ? own : oncrpc::pmap_port();
  // The note on a rig's port: the runtime took it from its environment.
  const bool rigPort = own == 0 && portmapper != oncrpc::kPortmapperPort;
  // The context's time limit bounds the whole diagnosis, as it bounds a call.
  int64_t ends = oncrpc::kNoDeadline;
  if (context != nullptr && context->timeLimitMs > 0)
    ends = oncrpc::deadline_after(context->timeLimitMs);
  if (context != nullptr && context->endsBy < ends) ends = context->endsBy;
  int named = 0;
  const std::string why =
      server != nullptr ? probe(server, portmapper, ends, &named) : "unresolved";
  Words words;
  const bool known =
      words_of(why, server != nullptr ? server : "", named, timedOut != 0, rigPort, &words);
  put(cause, causeSize, known ? why : "");
  put(found, foundSize, words.found);
  put(next, nextSize, words.next);
  if (port != nullptr) *port = named;
  return known ? 0 : -1;
}

}  // extern "C"
