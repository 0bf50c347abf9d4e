// The configuration file and its contexts (see config.h).
#include "config.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#ifdef TALVANE_CONFIG
#include <yaml-cpp/yaml.h>
#endif

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace console {

// Reads config.yaml into a Config, settles which context is current, and keeps the process's
// loaded configuration and active context. load_config finds the path through config_dir and hands
// the text to parse, which works down through context_of and names_of; their checks throw Bad with
// a position, and load_config turns that into false and *error. A name in the current-context file
// then replaces the YAML's own, and save_current writes that file. The active context is a
// borrowed pointer, which value_names follows, so it has to be set first and its Config has to
// outlive it.
bool ValueNames::empty() const {
  return databaseStatus.empty() && state.empty() && bit0.empty() && bits1To2.empty() &&
         bit3.empty() && taskFields.empty();
}

// Maps without entries are left out, so an unnamed context gives {}. JSON keys are strings, so the
// value 0 becomes the key "0".
Json ValueNames::json() const {
  Json out = Json::object();
  auto put = [&](const char* key, const std::map<int64_t, std::string>& m) {
    if (m.empty()) return;
    Json o = Json::object();
    for (const auto& e : m) put_text(o, std::to_string(e.first), e.second);
    out[key] = o;
  };
  put("database-status", databaseStatus);
  put("state", state);
  put("status-bit0", bit0);
  put("status-bits1-2", bits1To2);
  put("status-bit3", bit3);
  if (!taskFields.empty()) out["task-fields"] = taskFields;
  return out;
}

// The pointer leads into the map and lasts as long as that entry does.
const std::string* name_of(const std::map<int64_t, std::string>& names, int64_t value) {
  auto it = names.find(value);
  return it == names.end() ? nullptr : &it->second;
}

// The result points into `contexts`, so adding a context can invalidate it; keep such pointers
// only once the configuration is complete.
const Context* Config::find(const std::string& name) const {
  for (const Context& c : contexts)
    if (c.name == name) return &c;
  return nullptr;
}

const Context* Config::current_context() const { return current.empty() ? nullptr : find(current); }

// With XDG_CONFIG_HOME=/etc/xdg this gives /etc/xdg/talvane-admin; with the relative value conf it
// goes on to HOME.
std::string config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/talvane-admin";
  const char* home = std::getenv("HOME");
#ifdef _WIN32
  if (home == nullptr || *home == '\0') home = std::getenv("APPDATA");
#endif
  // load_config takes an empty result as an empty configuration, while save_current refuses it.
  if (home == nullptr || *home == '\0') return "";
  return std::string(home) + "/.config/talvane-admin";
}

namespace {

bool exists(const std::string& path) {
#ifdef _WIN32
  return _access(path.c_str(), 0) == 0;
#else
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
#endif
}

// The current-context file's name, without its line end and blanks.
bool read_current(const std::string& path, std::string* name) {
  std::ifstream in(path);
  if (!in) return false;
  // getline drops the \n, and the loop below drops the \r of a CRLF file and trailing spaces. An
  // empty file still returns true with an empty name, so the caller tests for that too.
  std::getline(in, *name);
  while (!name->empty() && (name->back() == '\r' || name->back() == ' ')) name->pop_back();
  return true;
}

#ifdef TALVANE_CONFIG

// Thrown by the parsing helpers with the whole message, position included, so load_config has
// nothing to add.
struct Bad {
  std::string text;
};

std::string where(const std::string& path, const YAML::Node& node) {
  const YAML::Mark m = node.Mark();
  return m.line >= 0 ? path + ":" + std::to_string(m.line + 1) : path;
}

[[noreturn]] void bad(const std::string& path, const YAML::Node& node, const std::string& text) {
  throw Bad{where(path, node) + ": " + text};
}

// A key with nothing after it is a YAML null and fails here, while "" is a scalar and passes;
// callers that need text test for empty themselves.
std::string scalar(const std::string& path, const YAML::Node& node, const std::string& key) {
  if (!node.IsScalar()) bad(path, node, key + " is not a single value");
  return node.Scalar();
}

int64_t integer(const std::string& path, const YAML::Node& node, const std::string& key,
                int64_t low, int64_t high) {
  std::string text = scalar(path, node, key);
  char* end = nullptr;
  errno = 0;
  // Base 0 takes 0x10 as 16 and 010 as 8. errno is cleared first because strtoll sets it on
  // overflow but never resets it.
  long long v = std::strtoll(text.c_str(), &end, 0);
  // Without the test for empty text, "" would pass as 0 wherever the range includes 0; the *end
  // test refuses trailing text such as 12ab.
  if (text.empty() || errno != 0 || *end != '\0' || v < low || v > high)
    bad(path, node,
        key + ": " + safe(text) + " is not an integer from " + std::to_string(low) + " to " +
            std::to_string(high));
  return v;
}

std::map<int64_t, std::string> value_map(const std::string& path, const YAML::Node& node,
                                         const std::string& key) {
  if (!node.IsMap()) bad(path, node, key + " is not a map of values to names");
  std::map<int64_t, std::string> out;
  for (const auto& e : node) {
    // The range admits both signed and unsigned 32-bit spellings, and the key is kept as written:
    // -1 and 0xFFFFFFFF (4294967295) are two different entries.
    int64_t v = integer(path, e.first, key, INT32_MIN, UINT32_MAX);
    std::string name = scalar(path, e.second, key + " " + std::to_string(v));
    // Duplicates are compared as numbers, so 1 and 0x1 in one map clash.
    if (!out.emplace(v, name).second)
      bad(path, e.first, key + ": the value " + std::to_string(v) + " is named twice");
  }
  return out;
}

ValueNames names_of(const std::string& path, const YAML::Node& node, const std::string& ctx) {
  ValueNames n;
  if (!node.IsMap()) bad(path, node, ctx + ": names is not a map");
  for (const auto& e : node) {
    std::string key = scalar(path, e.first, ctx + ": a key of names");
    std::string full = ctx + ": names: " + key;
    if (key == "database-status") {
      n.databaseStatus = value_map(path, e.second, full);
    } else if (key == "state") {
      n.state = value_map(path, e.second, full);
    } else if (key == "status-bit0") {
      n.bit0 = value_map(path, e.second, full);
    } else if (key == "status-bits1-2") {
      n.bits1To2 = value_map(path, e.second, full);
    } else if (key == "status-bit3") {
      n.bit3 = value_map(path, e.second, full);
    } else if (key == "task-fields") {
      if (!e.second.IsSequence()) bad(path, e.second, full + " is not a list of names");
      for (const auto& f : e.second) n.taskFields.push_back(scalar(path, f, full));
    } else {
      bad(path, e.first,
          ctx + ": unknown key names: " + safe(key) +
              " (database-status, state, status-bit0, status-bits1-2, status-bit3, "
              "task-fields)");
    }
  }
  return n;
}

// Settings that the file leaves out keep their 0 or empty defaults, which mean "not set". `ctx`
// leads each message so that it names the context at fault.
Context context_of(const std::string& path, const std::string& name, const YAML::Node& node) {
  Context c;
  c.name = name;
  std::string ctx = "context " + safe(name);
  if (!node.IsMap()) bad(path, node, ctx + " is not a map of settings");
  for (const auto& e : node) {
    std::string key = scalar(path, e.first, ctx + ": a key");
    const YAML::Node& v = e.second;
    if (key == "server") {
      c.server = scalar(path, v, ctx + ": server");
      if (c.server.empty()) bad(path, v, ctx + ": server is empty");
    } else if (key == "servers") {
      // A sequence is joined into the form a single text has: [h1, h2] becomes "h1,h2".
      if (v.IsSequence()) {
        for (const auto& s : v)
          c.servers += (c.servers.empty() ? "" : ",") + scalar(path, s, ctx + ": servers");
      } else {
        c.servers = scalar(path, v, ctx + ": servers");
      }
      // An empty sequence ends up here as well. In the step below, rfind('/') + 1 keeps the
      // directory with its slash, so with /etc/xdg/talvane-admin/config.yaml the text @lab becomes
      // @/etc/xdg/talvane-admin/lab; a lone @ is left as it is.
      if (c.servers.empty()) bad(path, v, ctx + ": servers is empty");
      // @FILE names a file beside the configuration unless its path is whole.
      if (c.servers.size() > 1 && c.servers[0] == '@' && c.servers[1] != '/')
        c.servers = "@" + path.substr(0, path.rfind('/') + 1) + c.servers.substr(1);
    } else if (key == "pmap-port") {
      // The range starts at 1 because 0 stands for "not set".
      c.pmapPort = static_cast<int>(integer(path, v, ctx + ": pmap-port", 1, 65535));
    } else if (key == "timeout") {
      std::string text = scalar(path, v, ctx + ": timeout");
      char* end = nullptr;
      // Written as !(s > 0), the test below also refuses NaN, which compares false with
      // everything; the upper bound refuses infinity.
      double s = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(s > 0) || s > 1e6)
        bad(path, v, ctx + ": timeout: " + safe(text) + " is not a number of seconds above 0");
      c.timeout = s;
    } else if (key == "parallel") {
      c.parallel = static_cast<size_t>(integer(path, v, ctx + ": parallel", 1, 4096));
    } else if (key == "names") {
      c.names = names_of(path, v, ctx);
    } else {
      bad(path, e.first,
          ctx + ": unknown key " + safe(key) +
              " (server, servers, pmap-port, timeout, parallel, names)");
    }
  }
  // Tested after the loop because the two keys may come in either order.
  if (!c.server.empty() && !c.servers.empty())
    bad(path, node, ctx + ": give server or servers, not both");
  return c;
}

// Fills *config as it goes, so after a throw it may hold the contexts read before the bad one; a
// failed load is not to be used.
void parse(Config* config, const std::string& text) {
  const std::string& path = config->path;
  YAML::Node root;
  try {
    // A syntax error is caught right here, where its mark still gives the line; other yaml-cpp
    // exceptions go up to load_config.
    root = YAML::Load(text);
  } catch (const YAML::ParserException& e) {
    throw Bad{path + ":" + std::to_string(e.mark.line + 1) + ": not valid YAML: " + e.msg};
  }
  // An empty file, or one with comments only, loads as null and counts as an empty configuration.
  if (root.IsNull()) return;
  if (!root.IsMap()) bad(path, root, "the file is not a map (current-context, contexts)");
  for (const auto& e : root) {
    std::string key = scalar(path, e.first, "a key");
    if (key == "current-context") {
      // The name is not looked up yet, since `contexts` may follow further down; load_config does
      // that once everything is read.
      config->current = scalar(path, e.second, "current-context");
      config->currentFrom = where(path, e.second);
    } else if (key == "contexts") {
      if (e.second.IsNull()) continue;
      if (!e.second.IsMap()) bad(path, e.second, "contexts is not a map of names to contexts");
      for (const auto& c : e.second) {
        std::string name = scalar(path, c.first, "a context's name");
        if (name.empty()) bad(path, c.first, "a context's name is empty");
        if (config->find(name) != nullptr)
          bad(path, c.first, "context " + safe(name) + " is given twice");
        config->contexts.push_back(context_of(path, name, c.second));
      }
    } else {
      bad(path, e.first, "unknown key " + safe(key) + " (current-context, contexts)");
    }
  }
}

#endif

}  // namespace

// Expects a fresh Config, as contexts are appended to what it already holds.
bool load_config(Config* config, std::string* error) {
  std::string dir = config_dir();
  config->path = dir.empty() ? "" : dir + "/config.yaml";
  // Returning here also skips the current-context file, which means nothing without contexts to
  // choose from.
  if (dir.empty() || !exists(config->path)) return true;
  config->found = true;
  std::ifstream in(config->path, std::ios::binary);
  if (!in) return *error = config->path + ": " + std::strerror(errno), false;
  std::ostringstream text;
  text << in.rdbuf();
#ifdef TALVANE_CONFIG
  try {
    parse(config, text.str());
  } catch (const Bad& b) {
    *error = b.text;
    return false;
  } catch (const YAML::Exception& e) {
    *error = config->path + ": " + e.what();
    return false;
  }
#else
  // A build without YAML support refuses an existing file rather than ignoring it, so settings are
  // not dropped silently.
  return *error = config->path + ": this build of the console reads no configuration file", false;
#endif
  std::string chosen;
  std::string file = dir + "/current-context";
  // A missing or blank file leaves the YAML's choice in place. currentFrom changes along with the
  // name, so the error below points at the file that holds it.
  if (read_current(file, &chosen) && !chosen.empty()) {
    config->current = chosen;
    config->currentFrom = file;
  }
  // Only the winning name is checked: a stale one in the current-context file fails the load even
  // if the YAML's own would have been found.
  if (!config->current.empty() && config->find(config->current) == nullptr)
    return *error = config->currentFrom + ": the current context " + safe(config->current) +
                    " is not in " + config->path,
           false;
  return true;
}

// Writes a temporary file beside the target and renames it, so a failed write leaves the old
// choice intact on POSIX systems. The directory must already exist, and `name` is not checked
// against the contexts.
bool save_current(const std::string& name, std::string* error) {
  std::string dir = config_dir();
  if (dir.empty()) return *error = "neither XDG_CONFIG_HOME nor HOME is set", false;
  std::string file = dir + "/current-context";
  std::string temporary = file + ".new";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr)
    return *error = "cannot write " + temporary + ": " + std::strerror(errno), false;
  bool ok = std::fprintf(f, "%s\n", name.c_str()) > 0;
  // fprintf may only fill the buffer, so a full disk can first show at fclose. The call stands
  // before `ok` so that the file is closed in either case.
  ok = std::fclose(f) == 0 && ok;
#ifdef _WIN32
  std::remove(file.c_str());  // rename does not replace a file there
#endif
  if (!ok || std::rename(temporary.c_str(), file.c_str()) != 0) {
    *error = "cannot write " + file + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

namespace {
// Not owned, and shared by all threads without a lock: set it before other threads read it.
const Context* active = nullptr;
Config& loaded() {
  static Config config;
  return config;
}
}  // namespace

const Config& loaded_config() { return loaded(); }
// Copies the whole configuration, so pointers taken earlier from the stored one may no longer
// hold.
void set_loaded_config(const Config& config) { loaded() = config; }

const Context* active_context() { return active; }
void set_active_context(const Context* context) { active = context; }

// Falls back to an empty static, so callers need no null test; the reference otherwise lasts as
// long as the active context.
const ValueNames& value_names() {
  static const ValueNames none;
  return active != nullptr ? active->names : none;
}

}  // namespace console
