// Every remote export described once: how to call it with guarded caller
// memory, which procedure's reply is crafted, and what a valid reply of
// that procedure looks like.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "caller_memory.h"
#include "replies.h"

namespace hostile {

// The host every export names: "127.0.0.1" unless a test names another
// (set before the exports run).
const char* target();
void set_target(const char* host);

struct Export {
  std::string name;
  uint32_t procedure;     // the procedure whose reply is crafted
  int32_t serverVersion;  // what procedure 33 answers first; 0: the export does not ask
  bool versionQuery;      // procedure 33 itself: a failed query still returns 0 and stores 1
  Result valid;
  std::function<int32_t(CallerMemory&)> call;
};

std::vector<Export> remote_exports();

}  // namespace hostile
