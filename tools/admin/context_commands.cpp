// context list|use|show: the contexts of the configuration file, and
// completion SHELL.
#include <cstdio>
#include <string>

#include "call.h"
#include "command_line.h"
#include "config.h"
#include "help_text.h"
#include "main.h"
#include "output.h"

namespace {

using console::Args;
using console::Context;
using console::Json;
using console::Options;
using console::Param;

// A single server wins over a list here, the same order context_show applies when both could hold.
std::string servers_of(const Context& c) { return !c.server.empty() ? c.server : c.servers; }

// %g drops trailing zeros, so 30.0 reads "30" and 2.5 reads "2.5"; 32 bytes hold the longest text
// it can give.
std::string seconds_text(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

// Builds the JSON array and the table rows in one pass, so both forms list the contexts in the
// order of the configuration. The table is left out with --json, where finish() prints the one
// object. An empty configuration is no failure: it gives an empty list and code 0.
int context_list(const Options& o, const Args&) {
  const console::Config& config = console::loaded_config();
  Json list = Json::array();
  std::vector<std::vector<std::string>> rows;
  for (const Context& c : config.contexts) {
    bool current = c.name == config.current;
    Json e = Json::object();
    console::put_text(e, "name", c.name);
    if (!c.server.empty()) console::put_text(e, "server", c.server);
    if (!c.servers.empty()) console::put_text(e, "servers", c.servers);
    e["current"] = current;
    list.push_back(e);
    rows.push_back({current ? "*" : "", c.name, servers_of(c)});
  }
  if (!o.json) {
    if (rows.empty()) {
      std::fprintf(console::out(), "# no contexts (%s)\n",
                   config.path.empty() ? "neither XDG_CONFIG_HOME nor HOME is set"
                                       : console::safe(config.path).c_str());
    } else {
      console::print_table({"CURRENT", "NAME", "SERVERS"}, {false, false, false}, rows);
    }
  }
  Json data = {{"contexts", list}};
  // null tells "none chosen" apart from a context's name.
  data["current"] = config.current.empty() ? Json(nullptr) : Json(config.current);
  data["file"] = config.path;
  return console::finish(o, 0, data);
}

// The name is looked up before anything is saved, so a mistyped one leaves the current context as
// it was. A wrong number of words returns 2 through usage_error; an unknown name or a failed save
// returns 1.
int context_use(const Options& o, const Args& args) {
  const console::Config& config = console::loaded_config();
  if (args.positional.size() != 1) return console::usage_error("context use needs one NAME");
  const std::string& name = args.positional[0];
  if (config.find(name) == nullptr) {
    std::string known;
    // Joins the names for the error text: contexts a and b give "a, b". It stays empty when there
    // are none, which selects the "it has none" wording below.
    for (const Context& c : config.contexts) known += (known.empty() ? "" : ", ") + c.name;
    return console::fail(
        o,
        "no context " + console::safe(name) + " in " +
            (config.path.empty() ? std::string("the configuration") : config.path) +
            (known.empty() ? " (it has none)" : " (it has " + known + ")"),
        1);
  }
  std::string error;
  // Saving comes before the confirmation, so the new context is not announced when it could not be
  // stored.
  if (!console::save_current(name, &error)) return console::fail(o, error, 1);
  if (!o.json) std::fprintf(console::out(), "current context: %s\n", console::safe(name).c_str());
  return console::finish(o, 0, {{"current", name}});
}

// Without NAME, what a call would go out with now: the context in use
// (the current one, or the one -s or --servers named) with the command
// line's options over it.
int context_show(const Options& o, const Args& args) {
  // With NAME the stored settings are shown untouched; the command line's options are laid over
  // them just for the form without NAME.
  const console::Config& config = console::loaded_config();
  const Context* c = console::active_context();
  bool named = !args.positional.empty();
  if (named) {
    c = config.find(args.positional[0]);
    if (c == nullptr) return console::fail(o, "no context " + console::safe(args.positional[0]), 1);
  }
  // A copy, because the options may overwrite it and the loaded configuration must stay unchanged.
  // Without a context it keeps its defaults, which print as unset.
  Context shown;
  if (c != nullptr) shown = *c;
  if (!named) {
    console::CallSettings call = console::call_settings(o);
    // One server clears the list, so a context with several servers and a command line naming a
    // single host shows that host alone. The list from the options counts when the call settings
    // name no server.
    if (!call.server.empty()) {
      shown.server = call.server;
      shown.servers.clear();
    } else if (!o.servers.empty()) {
      shown.servers = o.servers;
    }
    shown.timeout = call.timeout;
    shown.pmapPort = call.pmapPort;
    shown.parallel = o.parallel;
  }
  // The keys below are present in every answer; an empty text or a zero becomes null, so a script
  // can tell "not set" from a value.
  Json data = Json::object();
  data["context"] = c != nullptr ? Json(c->name) : Json(nullptr);
  data["current"] = c != nullptr && c->name == config.current;
  data["server"] = shown.server.empty() ? Json(nullptr) : Json(shown.server);
  data["servers"] = shown.servers.empty() ? Json(nullptr) : Json(shown.servers);
  data["pmapPort"] = shown.pmapPort != 0 ? Json(shown.pmapPort) : Json(nullptr);
  data["timeout"] = shown.timeout > 0 ? Json(shown.timeout) : Json(nullptr);
  data["parallel"] = shown.parallel != 0 ? Json(shown.parallel) : Json(nullptr);
  Json names = shown.names.json();
  data["names"] = names;
  if (!o.json) {
    // Pads the key to 10 characters, the length of "pmap-port:", so the values line up. The value
    // goes through safe() here, so callers pass it raw.
    auto line = [](const char* key, const std::string& value) {
      std::fprintf(console::out(), "%-10s %s\n", key, console::safe(value).c_str());
    };
    line("context:",
         c == nullptr ? "(none)" : c->name + (c->name == config.current ? " (current)" : ""));
    if (!shown.server.empty()) line("server:", shown.server);
    if (!shown.servers.empty()) line("servers:", shown.servers);
    line("pmap-port:", shown.pmapPort != 0 ? std::to_string(shown.pmapPort)
                                           : "the runtime's (111, or ONCRPC_PMAP_PORT)");
    line("timeout:", shown.timeout > 0 ? seconds_text(shown.timeout) + " s"
                                       : "the library's bound of each call");
    if (shown.parallel != 0) line("parallel:", std::to_string(shown.parallel));
    // A member of names is either an array, shown as "a, b", or an object, shown as "k = v, k2 =
    // v2". The elements must be strings, since get<std::string>() throws on another type.
    for (const auto& n : names.items()) {
      std::string text;
      if (n.value().is_array()) {
        for (const auto& f : n.value()) text += (text.empty() ? "" : ", ") + f.get<std::string>();
      } else {
        for (const auto& v : n.value().items())
          text += (text.empty() ? "" : ", ") + v.key() + " = " + v.value().get<std::string>();
      }
      line("names:", n.key() + ": " + text);
    }
  }
  return console::finish(o, 0, data);
}

// The options go unused and finish() is not called: what print_completion returns is the exit
// status.
int completion(const Options&, const Args& args) {
  if (args.positional.size() != 1) return console::usage_error("completion needs one SHELL");
  return console::print_completion(args.positional[0]);
}

// Initializing this constant registers the commands as the program starts. The && chain runs from
// left to right, so a false from one add_command skips those after it. local() leaves the
// procedures empty, so none of these commands needs --server.
const bool registered =
    console::add_command({"context list",
                          "the contexts of the configuration file (local)",
                          console::local(),
                          {},
                          context_list}) &&
    console::add_command({"context use",
                          "make a context the current one (local)",
                          console::local(),
                          {{Param::kPositional, "NAME", nullptr, "the context's name"}},
                          context_use}) &&
    console::add_command(
        {"context show",
         "a context's settings; without NAME, those a call would go out with (local)",
         console::local(),
         {{Param::kPositional, "NAME", nullptr, "the context's name", true}},
         context_show}) &&
    console::add_command({"completion",
                          "the completion script of a shell (local)",
                          console::local(),
                          {{Param::kPositional, "SHELL", nullptr, "bash, zsh or fish"}},
                          completion});

}  // namespace
