// talvane-admin's output: where it goes, a command's result and the
// console's own failures, and tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "texts.h"

namespace console {

// Where a command's output goes: standard output and error, or on a
// fleet's thread the buffers of the server it runs for.
FILE* out();
FILE* err();
// The calling thread's streams (null: the process's own).
void set_thread_streams(FILE* output, FILE* errors);

// Ends a command with result `code`. With --json prints one object on
// standard output: "code" and "message" first, then the members of
// `data`. Without it the message goes to standard error as "CODE: message"
// for a nonzero code, or with --verbose for 0. Returns the exit status:
// 0 for code 0, 1 otherwise, and 1 when standard output could not be
// written (the reason on standard error).
int finish(const Options& options, int32_t code, const Json& data = Json::object());

// Flushes standard output; false, with the reason on standard error, when
// any of it could not be written.
bool stdout_written();

// A failure of the console's own (not a result code of the library): the
// text on standard error, with --json also {"code": 1, "message": text}
// plus `data` on standard output. Returns `status`.
int fail(const Options& options, const std::string& text, int status,
         const Json& data = Json::object());

// "1 entry", "2 entries": `n` and the word for its number.
std::string counted(int64_t n, const char* one, const char* many);

// The message of a code, from the library.
std::string message_of(int32_t code);

// Prints rows as an aligned table under `headings`: columns two spaces
// apart, `numeric` columns right-aligned, no trailing blanks. Cells are
// shown through safe(). `styles`, when given, holds an SGR colour (or
// nothing) for each cell of each row, painted where standard output is
// coloured (color.h).
void print_table(const std::vector<std::string>& headings, const std::vector<bool>& numeric,
                 const std::vector<std::vector<std::string>>& rows,
                 const std::vector<std::vector<const char*>>* styles = nullptr);

// Whether standard error is a terminal (a console on Windows).
bool stderr_is_terminal();

}  // namespace console
