// Texts made from the command table: the usage, --help, the footers of
// the commands' own help, the manual page's command list and the shell
// completion scripts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"

namespace console {

// The commands in the order --help shows them.
std::vector<const Command*> ordered_commands();

// "db start [--cluster] [--option N]".
std::string synopsis(const Command& command);

std::string group_summary(const std::string& group);

// The text of `COMMAND --help` and of `GROUP --help`.
std::string command_help(const Command& command);
std::string group_help(const std::string& group);

// The text of --help.
std::string help();

// The COMMANDS section of the manual page, in roff.
int print_man_commands();

// The completion script for `shell` (bash, zsh or fish).
int print_completion(const std::string& shell);

}  // namespace console
