// The connection diagnosis of the console: talvane::admin::diagnose, the
// one shared with the C++ and Python layers, in the console's JSON form.
#include "diagnose.h"

#include <memory>

#include "talvane_admin.hpp"

namespace console {
namespace {

std::unique_ptr<Diagnosis>& last() {
  static std::unique_ptr<Diagnosis> d;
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
  talvane::admin::Diagnosis found = talvane::admin::diagnose(server, timedOut, &d.port);
  d.cause = found.cause;
  d.what = found.found;
  d.next = found.next;
  return d;
}

const Diagnosis* last_diagnosis() { return last().get(); }

void set_last_diagnosis(const Diagnosis& diagnosis) {
  last() = std::make_unique<Diagnosis>(diagnosis);
}

void clear_last_diagnosis() { last().reset(); }

}  // namespace console
