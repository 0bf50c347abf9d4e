// --watch SECONDS: a reading run again and again.
#pragma once

#include <functional>
#include <string>

#include "command_line.h"

namespace console {

// Runs `once` every options.watch seconds until it is interrupted. On a
// terminal each run redraws the screen in place under a heading line
// (`title` and the time); elsewhere each run prints one line of JSON.
// Ends early with `once`'s status when that is a usage error (2) or an
// interrupt (130), and with 1 when standard output cannot be written.
int watch(const Options& options, const std::string& title,
          const std::function<int(const Options&)>& once);

}  // namespace console
