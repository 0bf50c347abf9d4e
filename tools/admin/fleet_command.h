// A command on many servers (--servers): each server's part runs in a
// worker process with --json, and the rows come together here.
#pragma once

#include "command_line.h"

namespace console {

// Runs `command` on every server of options.servers: asks for consent
// when it changes more than one, shows the progress bar, prints one row
// per server (or one object with --json) and the closing tally. Returns
// the exit status: 0 when every server gave 0, 1 otherwise, 2 for a usage
// error (nothing sent).
int run_on_fleet(const Options& options, const Command& command, const Args& args);

}  // namespace console
