// Why a remote call did not reach the task server, found out after the
// failure with requests of its own (never the failed one again).
#pragma once

#include <cstdint>
#include <string>

#include "texts.h"

namespace console {

struct Diagnosis {
  std::string cause;  // unresolved, no-portmapper, not-registered, refused, no-answer
  std::string host;
  int port = 0;      // the portmapper's, or the admin program's when known
  std::string what;  // what was found
  std::string next;  // what to do about it

  Json json() const;
  std::string text() const;  // "  what\n  next\n"
};

// Whether `code` says the call did not reach the server.
bool unreached(int32_t code);

// Looks into why `server` was not reached. `timedOut`: the console's
// --timeout ended the call, so a server that is there did not answer.
Diagnosis diagnose(const std::string& server, bool timedOut);

// The diagnosis of the last remote call that did not reach the server, or
// null.
const Diagnosis* last_diagnosis();
void set_last_diagnosis(const Diagnosis& diagnosis);
void clear_last_diagnosis();

}  // namespace console
