// talvane-admin: administration console for a remote task server.
//
// The command line is parsed by CLI11 from the command table: each
// command's words become nested subcommands, its parameters their
// positionals, switches and options; the global options are the root's
// and may come anywhere on the line.
#include "main.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "call.h"
#include "color.h"
#include "command_line.h"
#include "common/suggest.h"
#include "config.h"
#include "fleet_command.h"
#include "help_text.h"
#include "output.h"
#include "talvane_admin.h"
#include "watch.h"

#ifndef TALVANE_ADMIN_VERSION
// Used when the build passes no version of its own. It must stay a string literal, because the
// text form of --version joins it to the program's name at compile time.
#define TALVANE_ADMIN_VERSION "0.0.0"
#endif

namespace {

using console::Command;
using console::Param;

// Shared by the whole console because usage_error gets nothing but a text, even when a command in
// another file calls it. It stays null until a parse error or run() has found the command, and a
// null here makes usage_error point to --help instead of printing a usage line.
const Command* current = nullptr;  // the command being run, for usage errors
// Read from the raw arguments before CLI11 parses them, since a failed parse must still know
// whether to answer in JSON.
bool jsonWanted = false;           // --json anywhere on the line, for usage errors
bool fleetWanted = false;          // --servers anywhere on the line, for usage errors

// What CLI11 stores for one command's parameters.
struct Slots {
  // CLI11 keeps references to the strings and vectors below, so they must reach their final size
  // before they are bound and must not be resized or moved afterwards.
  const Command* command = nullptr;
  CLI::App* app = nullptr;
  std::deque<std::string> positional;            // one per positional parameter
  // A vector for each option, not a single string, so that an option given twice shows up as two
  // values and collect() can refuse it.
  std::vector<std::vector<std::string>> values;  // one per option
  std::vector<bool*> switches;
};

struct Cli {
  CLI::App app{"talvane-admin"};
  console::Options options;
  std::string timeoutText;
  std::string parallelText;
  std::string pmapText;
  std::string colorText;
  std::string watchText;
  bool help = false, version = false;
  std::string completion;  // --print-completion SHELL (hidden)
  bool manCommands = false;
  // A deque, because adding a command at its end leaves the earlier Slots where they are, and
  // CLI11 already refers to their contents.
  std::deque<Slots> slots;
  std::vector<std::string> helpWords;  // help [COMMAND...]
  CLI::App* helpApp = nullptr;
};

std::vector<std::string> split(const char* text) {
  std::vector<std::string> out;
  // Reading with >> drops leading, trailing and repeated blanks, so a null or blank text gives an
  // empty list.
  std::istringstream in(text != nullptr ? text : "");
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

CLI::App* child(CLI::App* parent, const std::string& word, const std::string& summary) {
  // Reuses a group made by an earlier command: "db version" and "db clock" both hang under one
  // "db". With an empty filter get_subcommands returns the declared subcommands, while without an
  // argument it returns the ones the parse met.
  for (CLI::App* sub : parent->get_subcommands({}))
    if (sub->get_name() == word) return sub;
  CLI::App* sub = parent->add_subcommand(word, summary);
  // Lets an option this subcommand doesn't know be tried on its parent, which is how --server is
  // accepted after the command's words.
  sub->fallthrough();
  sub->set_help_flag("-h,--help", "this command's help");
  return sub;
}

void build(Cli& cli) {
  CLI::App& app = cli.app;
  app.set_help_flag();
  app.add_flag("-h,--help", cli.help, "every command with its usage");
  app.add_flag("-V,--version", cli.version, "the console's version");
  app.add_option("-s,--server", cli.options.server, "the task server to manage");
  app.add_flag("-j,--json", cli.options.json, "one JSON object on standard output");
  app.add_flag("-q,--quiet", cli.options.quiet, "no elapsed-time indicator");
  app.add_flag("-v,--verbose", cli.options.verbose, "also the message of result 0");
  app.add_option("-t,--timeout", cli.timeoutText, "bound the whole command");
  app.add_option("--servers", cli.options.servers, "run on each server of a list");
  app.add_option("-p,--parallel", cli.parallelText, "servers at once with --servers");
  app.add_flag("-y,--yes", cli.options.yes, "a change on many servers needs no prompt");
  app.add_option("--pmap-port", cli.pmapText, "the portmapper's port");
  app.add_option("--color", cli.colorText, "colour: auto, always or never");
  app.add_option("--watch", cli.watchText, "redraw a reading every SECONDS");
  app.add_option("--print-completion", cli.completion)->group("");
  app.add_flag("--print-man-commands", cli.manCommands)->group("");
  app.require_subcommand(0, 1);
  for (const Command* c : console::ordered_commands()) {
    std::vector<std::string> words = split(c->words);
    CLI::App* at = &app;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      at = child(at, words[i], console::group_summary(words[i]));
      at->require_subcommand(0, 1);
    }
    CLI::App* leaf = child(at, words.back(), c->summary);
    cli.slots.emplace_back();
    Slots& s = cli.slots.back();
    s.command = c;
    s.app = leaf;
    size_t positionals = 0, options = 0;
    for (const Param& p : c->params) positionals += p.kind == Param::kPositional;
    for (const Param& p : c->params) options += p.kind == Param::kOption;
    s.positional.resize(positionals);
    s.values.resize(options);
    size_t pi = 0, oi = 0;
    for (const Param& p : c->params) {
      if (p.kind == Param::kPositional) {
        leaf->add_option(p.name, s.positional[pi++], p.help);
      } else if (p.kind == Param::kSwitch) {
        leaf->add_flag(p.name, p.help);
      } else {
        CLI::Option* o = leaf->add_option(p.name, s.values[oi++], p.help);
        o->type_name(p.value)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        o->allow_extra_args(false);
      }
    }
  }
  cli.helpApp = app.add_subcommand("help", "the usage of a command or group");
  cli.helpApp->add_option("COMMAND", cli.helpWords, "the command's words")->expected(0, 3);
}

// The leaf or group the parse reached.
CLI::App* reached(CLI::App& app) {
  // Follows the subcommands the parse met, one level at a time. Each level accepts at most one, so
  // the front is the whole choice. With no command on the line the root itself comes back.
  CLI::App* at = &app;
  for (;;) {
    std::vector<CLI::App*> sub = at->get_subcommands();
    if (sub.empty()) return at;
    at = sub.front();
  }
}

// Words of the subcommands from the root down to `app`.
std::string path_of(CLI::App* app) {
  // Climbs from the leaf and inserts at the front to get reading order. The root has no parent, so
  // its name is left out and the root's path is empty.
  std::vector<std::string> words;
  for (CLI::App* a = app; a != nullptr && a->get_parent() != nullptr; a = a->get_parent())
    words.insert(words.begin(), a->get_name());
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

const Slots* slots_of(Cli& cli, CLI::App* app) {
  // A null result is how callers tell the root, a group or "help" from a command that can run.
  for (const Slots& s : cli.slots)
    if (s.app == app) return &s;
  return nullptr;
}

// " (did you mean X?)" for the closest of `known`, when close enough.
std::string suggestion(const std::string& word, const std::vector<std::string>& known) {
  const std::string best = common::closest(word, known);
  return best.empty() ? "" : " (did you mean " + best + "?)";
}

std::vector<std::string> subcommand_names(CLI::App* app) {
  std::vector<std::string> names;
  for (CLI::App* sub : app->get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

std::vector<std::string> option_names(CLI::App* app) {
  std::vector<std::string> names;
  // Goes from the command up to the root, since fallthrough makes the parents' options valid too.
  // CLI11 stores long names without dashes, so they are put back to compare with the typed word.
  for (CLI::App* a = app; a != nullptr; a = a->get_parent())
    for (const CLI::Option* o : a->get_options())
      for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
  return names;
}

std::string join(const std::vector<std::string>& words, const char* between) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

// The usage error of a failed parse.
int parse_error(Cli& cli, const CLI::ParseError& e) {
  // The parse may have stopped halfway, but the subcommands it did reach are recorded, so the
  // error can show the usage of the command meant.
  CLI::App* at = reached(cli.app);
  const Slots* s = slots_of(cli, at);
  if (s != nullptr) current = s->command;
  // CLI11: "The following argument(s) was/were not expected: WORD ...".
  std::string what = e.what();
  std::vector<std::string> extras;
  if (what.find("not expected: ") != std::string::npos)
    extras = split(what.substr(what.find("not expected: ") + 14).c_str());
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !extras.empty()) {
    // A leftover option often brings its value or other words with it, so the first word that
    // looks like an option is blamed before a plain one. A lone "-" doesn't count as an option, as
    // it names standard input.
    std::string word = extras.front();
    for (const std::string& x : extras)
      if (x.size() > 1 && x[0] == '-') {
        word = x;
        break;
      }
    if (word.size() > 1 && word[0] == '-') {
      // Cuts "--max=5" to "--max", the form the option names are compared in.
      std::string name = word.substr(0, word.find('='));
      std::string where = at == &cli.app ? "" : " for " + path_of(at);
      // The command's own option, written before the command's words.
      if (s != nullptr)
        for (const CLI::Option* o : at->get_options())
          for (const std::string& n : o->get_lnames())
            if ("--" + n == name)
              return console::usage_error(name + " is an option of " + path_of(at) +
                                          ": give it after the command (talvane-admin " +
                                          path_of(at) + " " + name + " ...)");
      return console::usage_error("unknown option " + name + where +
                                  suggestion(name, option_names(at)));
    }
    // From here the word is not an option. After a full command it is one argument too many, under
    // the root an unknown command, and under a group an unknown member, whose valid names are
    // listed.
    if (s != nullptr) return console::usage_error("unexpected argument " + word);
    if (at == &cli.app)
      return console::usage_error("unknown command " + word +
                                  suggestion(word, subcommand_names(at)));
    return console::usage_error("unknown command " + path_of(at) + " " + word + " (" + path_of(at) +
                                " takes: " + join(subcommand_names(at), ", ") + ")" +
                                suggestion(word, subcommand_names(at)));
  }
  // CLI11: "--command: 1 required CMD missing" for an option without its value.
  if (what.find(": 1 required") != std::string::npos)
    return console::usage_error(what.substr(0, what.find(':')) + " needs a value");
  return console::usage_error(what);
}

// The option values CLI11 stored, as the commands read them.
bool collect(const Slots& s, console::Args* args, std::string* error) {
  size_t pi = 0, oi = 0;
  // Becomes false at the first positional that was left out. Positionals are passed on by index,
  // so a later one would slide into the missing one's place.
  bool onlyBefore = true;
  for (const Param& p : s.command->params) {
    if (p.kind == Param::kPositional) {
      const std::string& v = s.positional[pi++];
      // Asks CLI11 for the count instead of testing for an empty string, so an argument given as
      // "" still counts as given.
      if (s.app->count(p.name) > 0) {
        if (!onlyBefore) return *error = std::string(p.name) + " follows a missing one", false;
        args->positional.push_back(v);
      } else {
        onlyBefore = false;
      }
    } else if (p.kind == Param::kSwitch) {
      if (s.app->count(p.name) > 0) args->switches.insert(p.name);
    } else {
      const auto& v = s.values[oi++];
      if (v.size() > 1) return *error = std::string(p.name) + " is given twice", false;
      if (v.size() == 1) args->values[p.name] = v.front();
    }
  }
  return true;
}

bool parse_timeout(const std::string& text, double* seconds) {
  if (text.empty()) return true;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Written as !(v > 0) so that NaN is refused along with zero and negative numbers; the upper
  // bound also stops infinity. "5s" fails because the parse stops at the s. On failure *seconds is
  // untouched.
  if (*end != '\0' || !(v > 0) || v > 1e6) return false;
  *seconds = v;
  return true;
}

bool parse_pmap_port(const std::string& text, int* port) {
  if (text.empty()) return true;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < 1 || v > 65535) return false;
  *port = static_cast<int>(v);
  return true;
}

bool parse_parallel(const std::string& text, size_t* parallel) {
  if (text.empty()) return true;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // A number too large for long comes back as LONG_MAX and fails the upper bound, so errno needs
  // no check.
  if (*end != '\0' || v < 1 || v > 4096) return false;
  *parallel = static_cast<size_t>(v);
  return true;
}

// "talvane-admin --server HOST roles list [--ex] [--max N]"; with
// --servers the fleet's form.
std::string usage_line(const Command& c) {
  // A command that uses no server gets no host part, whatever options were on the line.
  std::string host = !c.remote()   ? ""
                     : fleetWanted ? "--servers LIST [-p N] [-y] "
                                   : "--server HOST ";
  return "talvane-admin " + host + console::synopsis(c);
}

// The help of the root, a group or a command; with --json as the member
// "help" of one object, with "usage" for a command.
int help_of(Cli& cli, CLI::App* at) {
  const Slots* s = slots_of(cli, at);
  std::string text;
  if (at == &cli.app) {
    text = console::help();
  } else if (s != nullptr) {
    text = console::command_help(*s->command);
  } else {
    text = console::group_help(at->get_name());
  }
  if (!jsonWanted) {
    std::fputs(text.c_str(), console::out());
    return console::stdout_written() ? 0 : 1;
  }
  console::Json data = {{"help", text}};
  if (s != nullptr) {
    data["usage"] = usage_line(*s->command);
    // What it may send and the library's bound of it.
    data["procedures"] = s->command->procedures;
    if (s->command->remote()) data["seconds"] = s->command->seconds();
  }
  console::Options json = cli.options;
  json.json = true;
  return console::finish(json, 0, data);
}

int show_help(Cli& cli, const std::vector<std::string>& words) {
  CLI::App* at = &cli.app;
  for (const std::string& w : words) {
    CLI::App* next = nullptr;
    for (CLI::App* sub : at->get_subcommands({}))
      if (sub->get_name() == w) next = sub;
    // "help help" is refused like an unknown word. With no words the loop doesn't run and the
    // root's help is shown.
    if (next == nullptr || next == cli.helpApp)
      return console::usage_error("no command " + join(words, " ") +
                                  suggestion(w, subcommand_names(at)));
    at = next;
  }
  return help_of(cli, at);
}

}  // namespace

namespace console {

int usage_error(const std::string& text) {
  if (jsonWanted) {
    Json out = {{"code", 2}, {"message", text}};
    if (current != nullptr) out["usage"] = usage_line(*current);
    std::fprintf(console::out(), "%s\n",
                 out.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
  }
  stdout_written();
  std::fprintf(console::err(), "talvane-admin: %s\n", safe(text).c_str());
  if (current != nullptr) {
    std::fprintf(console::err(), "usage: %s\n", usage_line(*current).c_str());
  } else {
    std::fputs("Run talvane-admin --help for the commands.\n", console::err());
  }
  return 2;
}

}  // namespace console

namespace {

int run(int argc, char** argv) {
  Cli cli;
  build(cli);
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    jsonWanted =
        jsonWanted || std::strcmp(argv[i], "--json") == 0 || std::strcmp(argv[i], "-j") == 0;
    fleetWanted = fleetWanted || std::strncmp(argv[i], "--servers", 9) == 0;
  }
  try {
    cli.app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (dynamic_cast<const CLI::CallForHelp*>(&e) != nullptr) return help_of(cli, reached(cli.app));
    return parse_error(cli, e);
  }
  CLI::App* at = reached(cli.app);
  if (cli.help) return help_of(cli, at);
  if (cli.version) {
    if (!jsonWanted) {
      std::fputs("talvane-admin " TALVANE_ADMIN_VERSION "\n", console::out());
      return console::stdout_written() ? 0 : 1;
    }
    return console::finish(cli.options, 0, {{"version", TALVANE_ADMIN_VERSION}});
  }
  if (!cli.completion.empty()) return console::print_completion(cli.completion);
  if (cli.manCommands) return console::print_man_commands();
  if (at == cli.helpApp) return show_help(cli, cli.helpWords);
  console::ColorMode color = console::ColorMode::kAuto;
  if (!cli.colorText.empty() && !console::parse_color_mode(cli.colorText, &color))
    return console::usage_error("bad --color " + cli.colorText + " (auto, always or never)");
  console::set_color_mode(color);
  if (!parse_pmap_port(cli.pmapText, &cli.options.pmapPort))
    return console::usage_error("bad --pmap-port " + cli.pmapText + " (a port, from 1 to 65535)");
  if (!parse_timeout(cli.watchText, &cli.options.watch))
    return console::usage_error("bad --watch " + cli.watchText + " (seconds, more than 0)");
  if (!parse_timeout(cli.timeoutText, &cli.options.timeout))
    return console::usage_error("bad --timeout " + cli.timeoutText + " (seconds, more than 0)");
  if (cli.options.server.empty() && cli.app.count("--server") > 0)
    return console::usage_error("--server needs a host name");
  if (!parse_parallel(cli.parallelText, &cli.options.parallel))
    return console::usage_error("bad --parallel " + cli.parallelText +
                                " (servers at once, from 1 to 4096)");
  if (at == &cli.app) return console::usage_error("no command given");
  const Slots* s = slots_of(cli, at);
  if (s == nullptr)
    return console::usage_error(path_of(at) + " needs one of: " + join(subcommand_names(at), ", "));
  current = s->command;
  console::Args args;
  std::string error;
  if (!collect(*s, &args, &error)) return console::usage_error(error);
  const Command* command = s->command;
  bool fleet = cli.app.count("--servers") > 0;
  if (fleet && cli.app.count("--server") > 0)
    return console::usage_error("--server and --servers do not go together");
  // The configuration's contexts: -s, --servers and TALVANE_SERVER may
  // name one; without any of them the current context's servers are used.
  console::Config config;
  if (!console::load_config(&config, &error)) return console::fail(cli.options, error, 2);
  console::set_loaded_config(config);
  const console::Config& loaded = console::loaded_config();
  const console::Context* context = loaded.current_context();
  // A context's servers as the command's: its one server, else its list.
  auto take = [&](const console::Context* c) {
    context = c;
    if (!c->server.empty()) {
      cli.options.server = c->server;
    } else if (!c->servers.empty() && command->remote()) {
      cli.options.servers = c->servers;
      fleet = true;
    }
  };
  const char* fromEnvironment = std::getenv("TALVANE_SERVER");
  if (cli.app.count("--server") > 0) {
    if (const console::Context* c = loaded.find(cli.options.server)) {
      if (c->server.empty())
        return console::usage_error("context " + c->name +
                                    " holds a list of servers: give --servers " + c->name);
      take(c);
    }
  } else if (fleet) {
    if (const console::Context* c = loaded.find(cli.options.servers)) {
      context = c;
      cli.options.servers = c->servers.empty() ? c->server : c->servers;
    }
  } else if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
    if (const console::Context* c = loaded.find(fromEnvironment)) {
      take(c);
    } else {
      cli.options.server = fromEnvironment;
    }
  } else if (context != nullptr) {
    take(context);
  }
  if (fleet && cli.options.servers.empty() && context != nullptr)
    return console::usage_error("context " + context->name + " names no server");
  console::set_active_context(context);
  if (context != nullptr) {
    // The context's settings, where the command line gives none.
    if (cli.timeoutText.empty()) cli.options.timeout = context->timeout;
    if (cli.parallelText.empty()) cli.options.parallel = context->parallel;
    if (cli.pmapText.empty()) cli.options.pmapPort = context->pmapPort;
  }
  fleetWanted = fleet;
  // Options that cannot both hold.
  if (cli.options.json && args.has("--csv"))
    return console::usage_error("--json and --csv do not go together: one output form at a time");
  for (const char* name : {"--parallel", "--yes"})
    if (!fleet && cli.app.count(name) > 0)
      return console::usage_error(std::string(name) + " goes with --servers");
  if (cli.options.watch > 0) {
    if (!command->remote() || command->changes)
      return console::usage_error("--watch goes with a command that reads, not with " +
                                  std::string(command->words));
    if (args.has("--csv") || args.value("--output") != nullptr)
      return console::usage_error("--watch redraws a table or prints JSON: not with " +
                                  std::string(args.has("--csv") ? "--csv" : "--output"));
    if (fleet && cli.options.servers == "-")
      return console::usage_error(
          "--watch reads the list of servers again each time: give it as h1,h2 or @FILE");
  }
  std::string title = "talvane-admin " +
                      (fleet ? "--servers " + cli.options.servers : "-s " + cli.options.server) +
                      " " + command->words;
  if (fleet) {
    if (!command->remote())
      return console::usage_error(std::string(command->words) + " does not use a server");
    if (cli.options.watch > 0)
      return console::watch(cli.options, title, [&](const console::Options& o) {
        return console::run_on_fleet(o, *command, args);
      });
    return console::run_on_fleet(cli.options, *command, args);
  }
  if (command->remote() && cli.options.server.empty())
    return console::usage_error(std::string(command->words) +
                                " needs --server HOST (or TALVANE_SERVER, or a context: "
                                "talvane-admin context use NAME)");
  if (!command->remote()) return command->run(cli.options, args);
  // The command's calls run on an engine context of their own, which
  // carries the portmapper's port to the wire; --timeout becomes each
  // call's time limit (what is left of it, call.h).
  std::unique_ptr<talvane_engine_context, decltype(&talvane_engine_context_free)> engine(
      talvane_engine_context_new(), talvane_engine_context_free);
  if (engine == nullptr) return console::finish(cli.options, TALVANE_ADMIN_E_NO_MEMORY);
  talvane_engine_context_set_pmap_port(
      engine.get(), static_cast<uint16_t>(console::call_settings(cli.options).pmapPort));
  console::set_process_engine(engine.get());
  console::start_time_bounds(cli.options);
  int status =
      cli.options.watch > 0
          ? console::watch(cli.options, title,
                           [&](const console::Options& o) { return command->run(o, args); })
          : command->run(cli.options, args);
  console::set_process_engine(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, handled where it is met
#endif
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Nothing more is allocated here: the text is a literal.
    std::fputs(
        "talvane-admin: out of memory: the console could not allocate what the command "
        "needs\n",
        console::err());
    return 1;
  }
}
