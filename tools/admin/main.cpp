// talvane-admin: administration console for a remote task server.
//
// The command line is [GLOBAL OPTIONS] WORDS... [ARGS...]: the command is
// the longest run of leading words that names one in the table, and what
// follows is parsed against the switches and options it declares.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "talvane_admin.h"

#ifndef TALVANE_ADMIN_VERSION
#define TALVANE_ADMIN_VERSION "0.0.0"
#endif

namespace {

const console::Command* current = nullptr;  // the command being run, for usage errors

// The order in which --help shows the commands; any other goes last.
const char* const kOrder[] = {"ping",          "version",         "status",
                              "db start",      "db stop",         "db status",
                              "db cluster",    "db permissions",  "db version",
                              "db clock",      "state get",       "state set",
                              "lock take",     "lock release",    "account get",
                              "account set",   "tasks list",      "tasks stop-external",
                              "tasks unmap",   "task start",      "task stop",
                              "task run",      "task add",        "task update",
                              "task remove",   "subsystems list", "subsystem stop",
                              "audit get",     "audit set",       "bpc get",
                              "bpc set",       "rights list",     "roles list",
                              "roles refresh", "acl get",         "acl set",
                              "message",       "unmask"};

std::vector<std::string> split(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

size_t rank(const console::Command& c) {
  size_t n = sizeof kOrder / sizeof kOrder[0];
  for (size_t i = 0; i < n; ++i)
    if (std::strcmp(c.words, kOrder[i]) == 0) return i;
  return n;
}

std::vector<const console::Command*> ordered_commands() {
  std::vector<const console::Command*> list;
  for (const console::Command& c : console::commands()) list.push_back(&c);
  std::stable_sort(
      list.begin(), list.end(),
      [](const console::Command* a, const console::Command* b) { return rank(*a) < rank(*b); });
  return list;
}

std::string synopsis(const console::Command& c) {
  std::string s = c.words;
  if (c.usage != nullptr && *c.usage != '\0') s += std::string(" ") + c.usage;
  return s;
}

void print_help(FILE* out) {
  std::fputs(
      "usage: talvane-admin [--server HOST] [--json] [--quiet] COMMAND [ARGS...]\n"
      "       talvane-admin --help | --version\n"
      "\n"
      "Global options (before the command):\n"
      "  --server HOST  the task server to manage (required by remote commands)\n"
      "  --json         print the data as one JSON object (field names in the README)\n"
      "  --quiet        no elapsed-time indicator and no message for result 0\n"
      "  --help         this text\n"
      "  --version      the console's version\n"
      "\n"
      "Commands:\n",
      out);
  std::vector<const console::Command*> list = ordered_commands();
  size_t column = 0;
  for (const console::Command* c : list) column = std::max(column, synopsis(*c).size());
  column = std::min<size_t>(column, 50);
  for (const console::Command* c : list)
    std::fprintf(out, "  %-*s  %s\n", static_cast<int>(column), synopsis(*c).c_str(), c->summary);
  std::fputs(
      "\n"
      "Command options:\n"
      "  --option N          the 32-bit option word of the call (default 0)\n"
      "  --short-option N    the 16-bit option word of the task calls (default 0)\n"
      "  OPTS                [--option N] [--short-option N] of a task call\n"
      "  TEXTS               [--text1 T] .. [--text5 T]: the five further texts of a\n"
      "                      task definition (absent when not given)\n"
      "  --room N            bytes of room for each returned text (default 256)\n"
      "  --max N             entries of room for a returned list (default 256)\n"
      "  --size BYTES        bytes of room for a task or subsystem list (default 4096;\n"
      "                      without it a list that does not fit is asked for once more)\n"
      "  --ex                the newer call, with 64-byte role names\n"
      "\n"
      "Numbers are decimal or hexadecimal (0x...). Data goes to standard output;\n"
      "the message of each call's result code goes to standard error as\n"
      "\"CODE: message\". acl set reads CSV (name,value1,value2 a line) or the JSON\n"
      "that --json acl get prints; FILE - is standard input. On a terminal, long\n"
      "calls show \"waiting... Ns\" on standard error until the answer comes.\n"
      "\n"
      "Exit status: 0 when the result code is 0, 1 for a nonzero result code (its\n"
      "message on standard error) or a file that cannot be written, 2 for a usage\n"
      "error or an input file that cannot be read (nothing is sent).\n",
      out);
}

// The commands whose first word is `group`, for the message when the
// rest of the words name none of them.
std::string group_words(const std::string& group) {
  std::vector<std::string> seen;
  for (const console::Command* c : ordered_commands()) {
    std::vector<std::string> w = split(c->words);
    if (w.front() == group && w.size() >= 2 &&
        std::find(seen.begin(), seen.end(), w[1]) == seen.end())
      seen.push_back(w[1]);
  }
  std::string out;
  for (const std::string& w : seen) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// The command named by the longest run of leading words, and how many
// words it took.
const console::Command* find_command(const std::vector<std::string>& words, size_t* taken) {
  const console::Command* best = nullptr;
  size_t bestSize = 0;
  for (const console::Command& c : console::commands()) {
    std::vector<std::string> w = split(c.words);
    if (w.size() <= bestSize || w.size() > words.size()) continue;
    if (std::equal(w.begin(), w.end(), words.begin())) {
      best = &c;
      bestSize = w.size();
    }
  }
  *taken = bestSize;
  return best;
}

bool parse_args(const console::Command& c, const std::vector<std::string>& words,
                console::Args* args, std::string* error) {
  std::vector<std::string> switches = split(c.switches);
  std::vector<std::string> options = split(c.options);
  auto known = [](const std::vector<std::string>& list, const std::string& w) {
    return std::find(list.begin(), list.end(), w) != list.end();
  };
  bool onlyPositional = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (onlyPositional || w.size() < 3 || w.compare(0, 2, "--") != 0) {
      if (w == "--" && !onlyPositional) {
        onlyPositional = true;
        continue;
      }
      args->positional.push_back(w);
      continue;
    }
    if (known(switches, w)) {
      args->switches.insert(w);
    } else if (known(options, w)) {
      if (words.size() - i < 2) return *error = w + " needs a value", false;
      if (args->values.count(w) != 0) return *error = w + " is given twice", false;
      args->values[w] = words[++i];
    } else {
      return *error = "unknown option " + w + " for " + c.words, false;
    }
  }
  return true;
}

}  // namespace

namespace console {

int usage_error(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "talvane-admin: %s\n", text.c_str());
  if (current != nullptr) {
    std::fprintf(stderr, "usage: talvane-admin %s%s\n", current->remote ? "--server HOST " : "",
                 synopsis(*current).c_str());
  } else {
    std::fputs("Run talvane-admin --help for the commands.\n", stderr);
  }
  return 2;
}

}  // namespace console

int main(int argc, char** argv) {
  console::Options options;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_help(stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("talvane-admin " TALVANE_ADMIN_VERSION);
      return 0;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--server" || arg.compare(0, 9, "--server=") == 0) {
      if (arg == "--server") {
        if (argc - i < 2) return console::usage_error("--server needs a host name");
        options.server = argv[++i];
      } else {
        options.server = arg.substr(9);
      }
      if (options.server.empty()) return console::usage_error("--server needs a host name");
    } else {
      return console::usage_error("unknown option " + arg);
    }
  }
  if (i >= argc) return console::usage_error("no command given");
  std::vector<std::string> words(argv + i, argv + argc);
  size_t taken = 0;
  const console::Command* command = find_command(words, &taken);
  if (command == nullptr) {
    std::string known = group_words(words[0]);
    if (!known.empty()) {
      if (words.size() < 2) return console::usage_error(words[0] + " needs one of: " + known);
      return console::usage_error("unknown command " + words[0] + " " + words[1] + " (" + words[0] +
                                  " takes: " + known + ")");
    }
    return console::usage_error("unknown command " + words[0]);
  }
  current = command;
  console::Args args;
  std::string error;
  if (!parse_args(*command,
                  std::vector<std::string>(words.begin() + static_cast<long>(taken), words.end()),
                  &args, &error))
    return console::usage_error(error);
  if (command->remote && options.server.empty())
    return console::usage_error(std::string(command->words) + " needs --server HOST");
  if (!command->remote) return command->run(options, args);
  int32_t init = InitializeTalvaneAdmin();
  if (init != 0) return console::finish(options, init);
  int status = command->run(options, args);
  UninitializeTalvaneAdmin();
  return status;
}
