// What the console's parser (main.cpp) gives the commands.
#pragma once

#include <string>

namespace console {

// Usage error of the running command: prints the text and the command's
// usage to standard error and returns 2.
int usage_error(const std::string& text);

}  // namespace console
