// The request log: one line on standard error a request.
#pragma once

#include <string>

namespace sim {

// "talvane-tasksrv-sim: TEXT" on standard error, unless --quiet.
void log_line(const std::string& text);
void set_log_quiet(bool quiet);

}  // namespace sim
