// talvane-admin: administration console for a remote task server.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "talvane_admin.h"

namespace {

void print_help(FILE* out) {
  std::fputs(
      "usage: talvane-admin [--server HOST] [--json] COMMAND [ARGS...]\n"
      "\n"
      "Global options:\n"
      "  --server HOST  the task server to manage (required for remote commands)\n"
      "  --json         print data as JSON\n"
      "  --help         this text\n"
      "  --version      the console's version\n"
      "\n"
      "Commands:\n",
      out);
  for (const console::Command& c : console::commands())
    std::fprintf(out, "  %-28s %s\n", c.usage, c.summary);
  std::fputs(
      "\n"
      "Exit status: 0 when the result code is 0, 1 for a nonzero result code\n"
      "(its message goes to standard error), 2 for a usage error.\n",
      out);
}

}  // namespace

namespace console {

std::vector<Command>& command_list() {
  static std::vector<Command> list;
  return list;
}

bool add_command(const Command& command) {
  command_list().push_back(command);
  return true;
}

const std::vector<Command>& commands() { return command_list(); }

std::string message_of(int32_t code) {
  char text[512];
  uint32_t size = sizeof text;
  GetTalvaneAdminErrorMessage(code, text, &size);
  return text;
}

int finish(const Options& options, int32_t code) {
  if (code != 0 || !options.json)
    std::fprintf(stderr, "%d: %s\n", static_cast<int>(code), message_of(code).c_str());
  return code == 0 ? 0 : 1;
}

int usage_error(const std::string& text) {
  std::fprintf(stderr, "talvane-admin: %s\n\n", text.c_str());
  print_help(stderr);
  return 2;
}

bool parse_int32(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (*end != '\0' || v < INT32_MIN || v > UINT32_MAX) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

}  // namespace console

int main(int argc, char** argv) {
  console::Options options;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_help(stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("talvane-admin 1.0.0");
      return 0;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--server") {
      if (i + 1 >= argc) return console::usage_error("--server needs a host name");
      options.server = argv[++i];
    } else {
      return console::usage_error("unknown option " + arg);
    }
  }
  if (i >= argc) return console::usage_error("no command given");
  std::string name = argv[i++];
  for (const console::Command& c : console::commands()) {
    if (name != c.name) continue;
    if (c.remote && options.server.empty())
      return console::usage_error(name + " needs --server HOST");
    std::vector<std::string> args(argv + i, argv + argc);
    if (c.remote && InitializeTalvaneAdmin() != 0) return console::finish(options, -108);
    int status = c.run(options, args);
    if (c.remote) UninitializeTalvaneAdmin();
    return status;
  }
  return console::usage_error("unknown command " + name);
}
