// The texts made from the command table.
#include "help_text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "talvane_engine.h"

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace console {
namespace {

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
                              "message",       "unmask",          "context list",
                              "context use",   "context show",    "completion"};

const std::map<std::string, std::string> kGroups = {
    {"db", "the database: start, stop, status and facts"},
    {"state", "the database state"},
    {"lock", "exclusive use of the task server"},
    {"account", "the system and service accounts"},
    {"tasks", "the task list and actions on all tasks"},
    {"task", "one task: start, stop, definitions"},
    {"subsystems", "the subsystem list"},
    {"subsystem", "one subsystem"},
    {"audit", "the audit trail configuration"},
    {"bpc", "the BPC parameters"},
    {"rights", "the rights list"},
    {"roles", "the roles list"},
    {"acl", "the database access control list"},
    {"context", "the contexts of the configuration file"},
};

// A position in kOrder: "ping" gives 0 and "db start" gives 3. Commands that are not listed share
// the number after the last, and the stable sort in ordered_commands() keeps them in table order.
size_t rank(const Command& c) {
  size_t n = sizeof kOrder / sizeof kOrder[0];
  for (size_t i = 0; i < n; ++i)
    if (std::strcmp(c.words, kOrder[i]) == 0) return i;
  return n;
}

// Splits at any run of white space, so no word is empty, and a blank text gives an empty vector.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Brackets mark what may be left out. A switch has them in any case, a positional when it is
// optional, and an option unless it is required: "--max N" against "[--max N]".
std::string param_usage(const Param& p) {
  switch (p.kind) {
    case Param::kPositional:
      return p.optional ? "[" + std::string(p.name) + "]" : p.name;
    case Param::kSwitch:
      return "[" + std::string(p.name) + "]";
    case Param::kOption:
      break;
  }
  std::string s = std::string(p.name) + " " + p.value;
  return p.required ? s : "[" + s + "]";
}

// Every option and switch of the table once, in the order first met.
std::vector<const Param*> command_options() {
  std::vector<const Param*> out;
  std::set<std::string> seen;
  for (const Command* c : ordered_commands())
    for (const Param& p : c->params)
      if (p.kind != Param::kPositional && seen.insert(p.name).second) out.push_back(&p);
  return out;
}

// The bare form without brackets, for the left column of a help list or a man page entry;
// param_usage() makes the one for a synopsis.
std::string option_tag(const Param& p) {
  return p.kind == Param::kOption ? std::string(p.name) + " " + p.value : p.name;
}

// roff: hyphens escaped.
std::string roff(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

std::string seconds_note(const Command& c) {
  return "The library gives its call up to " + std::to_string(c.seconds()) +
         " s; --timeout SECONDS bounds the whole command.";
}

// A synopsis as the command list shows it: the five texts as TEXTS and
// the two option words as OPTS.
std::string compact(std::string synopsis) {
  // Works on the exact text that synopsis() builds. The options must stand in the table in this
  // order and with these value words; otherwise nothing is found and the long form stays.
  auto replace = [&](const std::string& from, const std::string& to) {
    size_t at = synopsis.find(from);
    if (at != std::string::npos) synopsis.replace(at, from.size(), to);
  };
  replace("[--text1 T] [--text2 T] [--text3 T] [--text4 T] [--text5 T]", "[TEXTS]");
  replace("[--option N] [--short-option N]", "[OPTS]");
  return synopsis;
}

// The columns help is wrapped to: the terminal's, or 80 when standard
// output is not one.
size_t help_width() {
#ifndef _WIN32
  // Starts at zero, and a width under 40 is not used, so a terminal that reports 0 columns gets
  // 80. Output to a file or pipe is wrapped at 80 too, whatever window it was started from.
  winsize size{};
  if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
      size.ws_col >= 40)
    return size.ws_col;
#endif
  return 80;
}

// "  LEAD    TEXT": `text` from `column` on, wrapped at the help's width,
// its further lines indented to `column`; a lead too long for its column
// has the text on the next line.
std::string hanging(const std::string& lead, size_t column, const std::string& text) {
  // Leaves at least 20 characters for the text, even if that runs past the edge: with the text at
  // column 70 of an 80 column terminal the width becomes 90.
  size_t width = std::max(help_width(), column + 20);
  std::string out = lead;
  size_t at = lead.size();
  // At least one space must separate lead and text. With column 23 a lead of 22 characters still
  // fits, and one of 23 sends the text to the next line. An empty lead takes no line of its own.
  if (!lead.empty() && at + 1 > column) {
    out += "\n";
    at = 0;
  }
  // `at` is at most `column` here, thanks to the test above; otherwise this unsigned difference
  // would wrap round to a huge count.
  out.append(column - at, ' ');
  at = column;
  bool first = true;
  // Going word by word drops line breaks and double spaces of the original text, so callers can
  // join sentences without care for the spacing.
  for (const std::string& word : split(text)) {
    // The 1 is the space before the word. A line may fill the width exactly, and a word longer
    // than a line is put on one by itself rather than cut.
    if (!first && at + 1 + word.size() > width) {
      out += "\n" + std::string(column, ' ');
      at = column;
    } else if (!first) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    first = false;
  }
  return out + "\n";
}

const char* const kShorthands[][2] = {
    {"OPTS", "[--option N] [--short-option N] of a task call"},
    {"TEXTS", "[--text1 T] .. [--text5 T]: the five further texts of a task definition"}};

}  // namespace

// The pointers refer to the entries of commands() itself, so the lists made from them hold no
// copies of the table.
std::vector<const Command*> ordered_commands() {
  std::vector<const Command*> list;
  for (const Command& c : commands()) list.push_back(&c);
  std::stable_sort(list.begin(), list.end(),
                   [](const Command* a, const Command* b) { return rank(*a) < rank(*b); });
  return list;
}

// The one place where a full synopsis is put together for the help texts. compact() depends on its
// single spaces and on the brackets from param_usage().
std::string synopsis(const Command& c) {
  std::string s = c.words;
  for (const Param& p : c.params) s += " " + param_usage(p);
  return s;
}

std::string group_summary(const std::string& group) {
  auto it = kGroups.find(group);
  return it == kGroups.end() ? group : it->second;
}

std::string command_help(const Command& c) {
  std::string s =
      hanging("usage:", 7,
              std::string("talvane-admin ") + (c.remote() ? "--server HOST " : "") + synopsis(c));
  s += "\n" + std::string(c.summary) + "\n";
  bool any = false;
  for (const Param& p : c.params) {
    std::string tag = p.kind == Param::kOption ? option_tag(p) : p.name;
    // The blank line comes with the first parameter, so a command without any does not get two in
    // a row.
    if (!any) s += "\n";
    any = true;
    s += hanging("  " + tag, 23, p.help);
  }
  s += "\n";
  // The sentences are gathered into one string and wrapped together at the end, as a single
  // paragraph. Each ends with a space so that the next word does not join on.
  std::string notes = c.remote() ? seconds_note(c) + " " : "";
  if (c.changes)
    notes +=
        "It changes the server: with --servers on more than one, it asks first on a terminal "
        "and needs --yes without one. ";
  notes +=
      "Global options (--server or --servers, --json, --quiet, --verbose, --timeout) may come "
      "anywhere on the line; talvane-admin --help lists them.";
  return s + hanging("", 0, notes);
}

std::string group_help(const std::string& group) {
  std::string s =
      "usage: talvane-admin " + group + " COMMAND [ARGS...]\n\n" + group_summary(group) + "\n\n";
  std::vector<const Command*> list;
  size_t column = 0;
  for (const Command* c : ordered_commands()) {
    // Compares the whole first word, so the group "task" does not take in "tasks list".
    if (split(c->words).front() != group) continue;
    list.push_back(c);
    // The widest synopsis has to be known before the first line can be laid out, hence the two
    // passes.
    column = std::max(column, synopsis(*c).size());
  }
  // The 4 is the two spaces of indent and a gap of two: with a widest synopsis of 30 characters
  // the summaries start at column 34.
  for (const Command* c : list) s += hanging("  " + synopsis(*c), column + 4, c->summary);
  s += "\ntalvane-admin " + group + " COMMAND --help: a command's own help.\n";
  return s;
}

std::string help() {
  const std::string parallel = "servers at once with --servers (default " +
                               std::to_string(talvane_engine_fleet_parallel_default()) +
                               ", at most " + std::to_string(talvane_engine_fleet_parallel_most()) +
                               ")";
  const char* const kGlobals[][2] = {
      {"-s, --server HOST",
       "the task server to manage, or a context's name (without it: TALVANE_SERVER, else the "
       "current context)"},
      {"-j, --json",
       "one JSON object on standard output, on success and on failure (field names in the "
       "manual page)"},
      {"-q, --quiet", "no elapsed-time indicator"},
      {"-v, --verbose", "also the message of result 0 (\"0: No error.\")"},
      {"-t, --timeout SECONDS",
       "bound the whole command; without it the library's bounds hold: 60 s a call, 300 s the "
       "roles and ACL calls, 600 s audit set, 3600 s database start and stop and task control "
       "(COMMAND --help says its own); each call ends by it; with --servers, each server's "
       "part"},
      {"--servers LIST",
       "run on every server of LIST (h1,h2,..., FIRST-LAST, @FILE with one a line, - for "
       "standard input, or a context's name), a row each in list order, each host once"},
      {"-p, --parallel N", parallel.c_str()},
      {"-y, --yes", "with --servers, change many servers without asking"},
      {"--pmap-port PORT",
       "the portmapper's port for the calls (default: the context's, else the runtime's: 111, "
       "or ONCRPC_PMAP_PORT)"},
      {"--color WHEN",
       "auto (the default: on a terminal, unless NO_COLOR is set), always or never"},
      {"--watch SECONDS",
       "run a reading again every SECONDS: redrawn in place on a terminal, else one JSON line "
       "each time; Ctrl-C ends it"},
      {"-h, --help", "this text (COMMAND --help: the command's own)"},
      {"-V, --version", "the console's version"},
  };
  std::string out =
      "usage: talvane-admin [GLOBAL OPTIONS] COMMAND [ARGS...]\n"
      "       talvane-admin help [COMMAND]\n"
      "       talvane-admin COMMAND --help\n"
      "       talvane-admin --help | --version\n"
      "\n" +
      hanging("", 0, "Global options (anywhere on the line; --name=value works for every option):");
  for (const auto& g : kGlobals) out += hanging(std::string("  ") + g[0], 25, g[1]);
  out += "\nCommands:\n";
  // A line a command (and its summary's further lines indented to the
  // column): the man page test reads the words before the two spaces that
  // set off the summary.
  const size_t column = 36;
  auto entry = [&](const std::string& usage, const char* summary) {
    out += hanging("  " + usage, column + 4, summary);
  };
  for (const Command* c : ordered_commands()) entry(compact(synopsis(*c)), c->summary);
  entry("help [COMMAND]", "the usage of a command or group");
  out += "\nCommand options:\n";
  for (const Param* p : command_options()) out += hanging("  " + option_tag(*p), 23, p->help);
  for (const auto& k : kShorthands) out += hanging(std::string("  ") + k[0], 23, k[1]);
  out += "\n" +
         hanging("", 0,
                 "Numbers are decimal or hexadecimal (0x...). Data goes to standard output; a "
                 "nonzero result code goes to standard error as \"CODE: message\"; when the "
                 "server was not reached, what was found comes first and a next step after. acl "
                 "set reads CSV "
                 "(name,value1,value2 a line) or the JSON that --json acl get prints; FILE - "
                 "is standard input. On a terminal, a call that takes more than a second shows "
                 "\"waiting... Ns\" on standard error until the answer comes.") +
         "\n" +
         hanging("", 0,
                 "Exit status: 0 when the result code is 0; 1 for a nonzero result code, output "
                 "that cannot be written, a list --max cut that --csv would write without "
                 "--partial, or --timeout; 2 for a usage error or an input file that cannot be "
                 "read or is malformed (nothing is sent). With --servers: 0 when every server "
                 "gave 0; 3 when a request went out and its outcome is not known (a timeout); "
                 "else 1. Ctrl-C: 130, also with --servers, after the rows of the servers that "
                 "had ended. A command that changes servers asks first on a "
                 "terminal and needs --yes without one.");
  return out;
}

// Writes roff source to standard output from the same table as the help, for the man page's
// command sections. Unlike help(), it prints the synopsis in full.
int print_man_commands() {
  std::printf(".SH COMMANDS\n");
  for (const Command* c : ordered_commands()) {
    std::vector<std::string> words = split(c->words);
    std::printf(".TP\n.B %s", roff(c->words).c_str());
    for (const Param& p : c->params) std::printf(" %s", roff(param_usage(p)).c_str());
    // The period is added here and for the option texts below, so summaries and help texts in the
    // table are to be written without one.
    std::printf("\n%s.\n", roff(c->summary).c_str());
  }
  std::printf(".SH \"COMMAND OPTIONS\"\n");
  for (const Param* p : command_options())
    std::printf(".TP\n.B %s\n%s.\n", roff(option_tag(*p)).c_str(), roff(p->help).c_str());
  // Repeats the two texts of kShorthands, so a change to one has to be made in the other as well.
  std::printf(
      ".TP\n.I OPTS\n%s.\n.TP\n.I TEXTS\n%s.\n",
      roff("[--option N] [--short-option N] of a task call").c_str(),
      roff("[--text1 T] .. [--text5 T]: the five further texts of a task definition").c_str());
  return 0;
}

namespace {

// zsh's _describe entry "word:text", quoted for a single-quoted array.
std::string described(const std::string& word, const std::string& text) {
  std::string out = "'";
  for (char c : word + ":" + text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes: this closes the string, adds a
      // quoted one and opens it again, so "server's" is written as 'server'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Text inside fish's single quotes.
std::string fish_quoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// _describe splits an entry at a colon, so those within the text need a backslash: "0: No error."
// becomes "0\: No error.". The single quotes that described() adds keep the backslash intact.
std::string escaped_colons(std::string text) {
  std::string out;
  for (char c : text) out += c == ':' ? std::string("\\:") : std::string(1, c);
  return out;
}

}  // namespace

int print_completion(const std::string& shell) {
  // The nodes of the command tree with what may follow each, and what
  // each word means.
  std::map<std::string, std::set<std::string>> next;
  std::map<std::string, std::string> meaning;  // "node|word" -> text
  std::set<std::string> paths = {"help"};      // every group and command
  std::set<std::string> fileArgs;              // commands whose argument is a FILE
  std::set<std::string> valued = {"-s", "--server",   "-t",          "--timeout", "--servers",
                                  "-p", "--parallel", "--pmap-port", "--color",   "--watch"};
  for (const Command* c : ordered_commands()) {
    std::vector<std::string> words = split(c->words);
    std::string path;
    for (size_t i = 0; i < words.size(); ++i) {
      next[path].insert(words[i]);
      meaning[path + "|" + words[i]] = i + 1 == words.size() ? c->summary : group_summary(words[i]);
      path += (path.empty() ? "" : " ") + words[i];
      paths.insert(path);
    }
    for (const Param& p : c->params) {
      if (p.kind != Param::kPositional) {
        next[path].insert(p.name);
        meaning[path + "|" + p.name] = p.help;
      }
      if (p.kind == Param::kOption) valued.insert(p.name);
      if (p.kind == Param::kPositional && std::string(p.name) == "FILE") fileArgs.insert(path);
    }
  }
  next[""].insert("help");
  meaning["|help"] = "the usage of a command or group";
  const std::vector<std::pair<const char*, const char*>> globals = {
      {"--server", "the task server to manage"},
      {"--servers", "run on every server of a list (h1,h2, @FILE or -)"},
      {"--parallel", "servers at once with --servers"},
      {"--yes", "with --servers, change many servers without asking"},
      {"--json", "one JSON object on standard output"},
      {"--quiet", "no elapsed-time indicator"},
      {"--verbose", "also the message of result 0"},
      {"--timeout", "bound the whole command (seconds)"},
      {"--pmap-port", "the portmapper's port"},
      {"--color", "colour: auto, always or never"},
      {"--watch", "run a reading again every SECONDS"},
      {"--help", "the help of the command at hand"},
      {"--version", "the console's version"}};
  std::string globalWords;
  for (const auto& g : globals)
    globalWords += std::string(globalWords.empty() ? "" : " ") + g.first;
  std::string valuedList;
  for (const std::string& v : valued)
    if (v != "--output" && v != "--servers") valuedList += (valuedList.empty() ? "" : "|") + v;
  std::string filesList;
  for (const std::string& f : fileArgs)
    filesList += (filesList.empty() ? "" : "|") + ("\"" + f + "\"");
  std::string nodes;
  for (const std::string& p : paths) nodes += "|" + p + "|";
  // The walk over the words before the cursor: `help` first starts a
  // walk of the command tree for help's words; an option's value is
  // skipped.
  std::string walk =
      "    if [ -z \"$at\" ] && [ \"$helping\" = 0 ] && [ \"$w\" = help ]; then helping=1; "
      "continue; fi\n"
      "    case $w in\n"
      "      " +
      valuedList +
      "|--output|--servers) skip=1 ;;\n"
      "      -*) ;;\n"
      "      *) case \"$nodes\" in *\"|${at:+$at }$w|\"*) at=${at:+$at }$w ;; esac ;;\n"
      "    esac\n";
  if (shell == "bash") {
    std::string cases;
    for (const auto& node : next) {
      std::string words;
      for (const std::string& w : node.second) words += (words.empty() ? "" : " ") + w;
      cases += "    \"" + node.first + "\") opts=\"" + words + "\" ;;\n";
    }
    std::printf(
        "# bash completion for talvane-admin (made by talvane-admin --print-completion bash)\n"
        "_talvane_admin() {\n"
        "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "  local at='' skip=0 helping=0 w i opts='' files=0\n"
        "  local nodes='%s'\n"
        "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "    w=${COMP_WORDS[i]}\n"
        "    if [ \"$skip\" = 1 ]; then skip=0; continue; fi\n"
        "%s"
        "  done\n"
        "  COMPREPLY=()\n"
        "  # The value of an option: a file where it names one. bash splits\n"
        "  # --servers @FILE into three words, yet replaces @FILE whole.\n"
        "  if [ \"$prev\" = @ ] && [ \"${COMP_WORDS[COMP_CWORD-2]}\" = --servers ]; then\n"
        "    COMPREPLY=($(compgen -P @ -f -- \"$cur\")); return\n"
        "  fi\n"
        "  [ \"$cur\" = @ ] && [ \"$prev\" = --servers ] && { COMPREPLY=($(compgen -P @ -f)); "
        "return; }\n"
        "  case $prev in\n"
        "    --output) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); "
        "return ;;\n"
        "    --servers) [[ $cur == @* ]] && COMPREPLY=($(compgen -P @ -f -- \"${cur#@}\")); "
        "return ;;\n"
        "    %s) return ;;\n"
        "  esac\n"
        "  case $at in\n%s"
        "  esac\n"
        "  if [ \"$helping\" = 1 ]; then\n"
        "    COMPREPLY=($(compgen -W \"$(printf '%%s\\n' $opts | grep -v '^-')\" -- \"$cur\"))\n"
        "    return\n"
        "  fi\n"
        "  case $at in %s) [[ $cur != -* ]] && files=1 ;; esac\n"
        "  if [ \"$files\" = 1 ]; then\n"
        "    compopt -o filenames 2>/dev/null\n"
        "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "    return\n"
        "  fi\n"
        "  COMPREPLY=($(compgen -W \"$opts %s\" -- \"$cur\"))\n"
        "}\n"
        "complete -F _talvane_admin talvane-admin\n",
        nodes.c_str(), walk.c_str(), valuedList.c_str(), cases.c_str(),
        filesList.empty() ? "\"\"" : filesList.c_str(), globalWords.c_str());
    return 0;
  }
  if (shell == "zsh") {
    std::string cases;
    for (const auto& node : next) {
      std::string entries;
      for (const std::string& w : node.second)
        entries += " " + described(w, escaped_colons(meaning[node.first + "|" + w]));
      cases += "    \"" + node.first + "\") descs=(" + entries + ") ;;\n";
    }
    std::string globalEntries;
    for (const auto& g : globals) globalEntries += " " + described(g.first, g.second);
    std::printf(
        "#compdef talvane-admin\n"
        "# zsh completion for talvane-admin (made by talvane-admin --print-completion zsh)\n"
        "_talvane_admin() {\n"
        "  local at='' skip=0 helping=0 w i prev=${words[CURRENT-1]}\n"
        "  local -a descs globals\n"
        "  local nodes='%s'\n"
        "  globals=(%s)\n"
        "  for ((i = 2; i < CURRENT; i++)); do\n"
        "    w=${words[i]}\n"
        "    if [[ $skip = 1 ]]; then skip=0; continue; fi\n"
        "%s"
        "  done\n"
        "  case $prev in\n"
        "    --output) _files; return ;;\n"
        "    --servers) [[ $PREFIX == @* ]] && { compset -P @; _files; }; return ;;\n"
        "    %s) return ;;\n"
        "  esac\n"
        "  case $at in\n%s"
        "  esac\n"
        "  if [[ $helping = 1 ]]; then\n"
        "    descs=(${descs:#-*})\n"
        "    _describe -t commands 'command' descs\n"
        "    return\n"
        "  fi\n"
        "  case $at in %s) [[ $PREFIX != -* ]] && { _files; return; } ;; esac\n"
        "  _describe -t commands 'command or option' descs -- globals\n"
        "}\n"
        "_talvane_admin \"$@\"\n",
        nodes.c_str(), globalEntries.c_str(), walk.c_str(), valuedList.c_str(), cases.c_str(),
        filesList.empty() ? "\"\"" : filesList.c_str());
    return 0;
  }
  if (shell == "fish") {
    // fish walks the words before the cursor in a function of its own;
    // each completion holds where it applies.
    std::string valuedWords;
    for (const std::string& v : valued)
      if (v != "--output") valuedWords += " " + v;
    std::printf(
        "# fish completion for talvane-admin (made by talvane-admin completion fish)\n"
        "function __talvane_admin_at\n"
        "    set -l nodes '%s'\n"
        "    set -l at ''\n"
        "    set -l skip 0\n"
        "    for w in (commandline -opc)[2..-1]\n"
        "        if test $skip = 1\n"
        "            set skip 0\n"
        "            continue\n"
        "        end\n"
        "        switch $w\n"
        "            case%s --output\n"
        "                set skip 1\n"
        "            case '-*'\n"
        "            case help\n"
        "                test -z \"$at\"; and continue\n"
        "            case '*'\n"
        "                set -l next $w\n"
        "                test -n \"$at\"; and set next \"$at $w\"\n"
        "                string match -q -- \"*|$next|*\" $nodes; and set at $next\n"
        "        end\n"
        "    end\n"
        "    echo $at\n"
        "end\n"
        "function __talvane_admin_is\n"
        "    set -l at (__talvane_admin_at)\n"
        "    test \"$at\" = \"$argv[1]\"\n"
        "end\n"
        "complete -c talvane-admin -f\n",
        fish_quoted(nodes).c_str(), valuedWords.c_str());
    for (const auto& g : globals) {
      std::string name = std::string(g.first).substr(2);
      bool takes = valued.count(g.first) != 0;
      std::printf("complete -c talvane-admin -l %s%s -d '%s'\n", name.c_str(), takes ? " -r" : "",
                  fish_quoted(g.second).c_str());
    }
    std::printf(
        "complete -c talvane-admin -n \"__talvane_admin_is ''\" -a help -d "
        "'the usage of a command or group'\n");
    for (const auto& node : next)
      for (const std::string& w : node.second) {
        if (node.first.empty() && w == "help") continue;
        std::string when = "__talvane_admin_is '" + fish_quoted(node.first) + "'";
        std::string text = fish_quoted(meaning[node.first + "|" + w]);
        if (w.compare(0, 2, "--") == 0) {
          bool takes = valued.count(w) != 0;
          std::printf("complete -c talvane-admin -n \"%s\" -l %s%s%s -d '%s'\n", when.c_str(),
                      w.substr(2).c_str(), takes ? " -r" : "", w == "--output" ? " -F" : "",
                      text.c_str());
        } else {
          std::printf("complete -c talvane-admin -n \"%s\" -a '%s' -d '%s'\n", when.c_str(),
                      fish_quoted(w).c_str(), text.c_str());
        }
      }
    for (const std::string& f : fileArgs)
      std::printf("complete -c talvane-admin -n \"__talvane_admin_is '%s'\" -F\n",
                  fish_quoted(f).c_str());
    std::printf(
        "complete -c talvane-admin -n \"__talvane_admin_is completion\" -a 'bash zsh fish'\n"
        "complete -c talvane-admin -n \"__talvane_admin_is 'context use'; or __talvane_admin_is "
        "'context show'\" -a '(talvane-admin --json context list 2>/dev/null | string match -r "
        "-a -g \"\\\"name\\\":\\\"([^\\\"]*)\\\"\")'\n");
    return 0;
  }
  std::fprintf(stderr, "talvane-admin: no completion for %s (bash, zsh or fish)\n", shell.c_str());
  return 2;
}

}  // namespace console
