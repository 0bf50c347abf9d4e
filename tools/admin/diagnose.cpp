// The connection diagnosis of the console: the engine's, shared with the
// C++ and Python layers, in the console's JSON form.
#include "diagnose.h"

#include <memory>

#include "call.h"
#include "talvane_admin.hpp"

namespace console {
namespace {

// Each thread's own: a fleet runs a command per server on many at once.
std::unique_ptr<Diagnosis>& last() {
  thread_local std::unique_ptr<Diagnosis> d;
  return d;
}

}  // namespace

bool unreached(int32_t code) { return talvane::admin::unreached(code); }

Json Diagnosis::json() const {
  return {{"cause", cause}, {"host", host}, {"port", port}, {"found", what}, {"next", next}};
}

std::string Diagnosis::text() const { return "  " + what + "\n  " + next + "\n"; }

Diagnosis diagnose(const std::string& server, bool timedOut) {
  Diagnosis d;
  d.host = server;
  // At the portmapper port of the calls' context.
  char cause[64] = {};
  char found[1024] = {};
  char next[1024] = {};
  int32_t port = 0;
  talvane_engine_diagnose(engine(), server.c_str(), timedOut ? 1 : 0, cause, sizeof cause, found,
                          sizeof found, next, sizeof next, &port);
  d.cause = cause;
  d.port = port;
  d.what = found;
  d.next = next;
  return d;
}

const Diagnosis* last_diagnosis() { return last().get(); }

void set_last_diagnosis(const Diagnosis& diagnosis) {
  last() = std::make_unique<Diagnosis>(diagnosis);
}

void clear_last_diagnosis() { last().reset(); }

}  // namespace console
