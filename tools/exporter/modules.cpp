/*
 * Holds the table of reads a probe can make and builds modules, which are named selections from
 * it, either built in or from a YAML file. Both ways go through module_of, which checks the names
 * and stores pointers into the table, so the table must never change once made. Errors in a file,
 * from YAML syntax to an unknown read, go through config_fail and reach the caller as a
 * ConfigError.
 */
#include "modules.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <set>

namespace exporter {
namespace {

struct Help {
  const char* metric;
  const char* help;
};

// Needs an entry for each metric named in reads(); for one without, metric_help returns an empty
// text.
const Help kHelp[] = {
    {"talvane_server_version", "The task server's RPC server version."},
    {"talvane_status_word", "The packed status word."},
    {"talvane_status_bit0", "Bit 0 of the packed status word."},
    {"talvane_status_bits1_to_2", "Bits 1 and 2 of the packed status word, shifted down (0 to 3)."},
    {"talvane_status_bit3", "Bit 3 of the packed status word."},
    {"talvane_database_status", "The database status as the task server reports it."},
    {"talvane_database_state", "The database state as the task server reports it."},
    {"talvane_clock_status", "The status of the database's clock task."},
    {"talvane_failover_cluster_member", "1 when the server belongs to a failover cluster."},
    {"talvane_role_entries", "Entries of the roles list."},
    {"talvane_acl_entries", "Entries of the database access control list."},
};

Module module_of(const std::string& name, const std::vector<std::string>& names,
                 const std::string& path) {
  // The set drops duplicates, and the loop over reads() below restores the table's order: a list
  // of roles, version, roles gives version, then roles.
  std::set<std::string> wanted;
  for (const auto& n : names) {
    if (find_read(n) == nullptr)
      config_fail(path, "module " + name + ": unknown read \"" + n + "\"");
    wanted.insert(n);
  }
  // An empty list is refused, since a probe with no reads would succeed without asking the server
  // anything.
  if (wanted.empty()) config_fail(path, "module " + name + " has no reads");
  Module m{name, {}};
  for (const Read& r : reads())
    if (wanted.count(r.name) != 0) m.reads.push_back(&r);
  return m;
}

}  // namespace

// Built once, on the first call, and constant after that, so the pointers held by modules stay
// valid. make_read picks its branch by the read's name and fills the metrics by index, so a new
// read needs a branch there, and the order of its metrics must match the indexes used.
const std::vector<Read>& reads() {
  static const std::vector<Read> all = {
      {"version", {"talvane_server_version"}, "version"},
      {"status_word",
       {"talvane_status_word", "talvane_status_bit0", "talvane_status_bits1_to_2",
        "talvane_status_bit3"},
       "all_statuses"},
      {"database_status", {"talvane_database_status"}, "database_status"},
      {"state", {"talvane_database_state"}, "state"},
      {"clock_status", {"talvane_clock_status"}, "clock_status"},
      {"failover_cluster", {"talvane_failover_cluster_member"}, "in_failover_cluster"},
      {"roles", {"talvane_role_entries"}, nullptr},
      {"acl", {"talvane_acl_entries"}, nullptr},
  };
  return all;
}

const Read* find_read(const std::string& name) {
  for (const Read& r : reads())
    if (name == r.name) return &r;
  return nullptr;
}

const char* metric_help(const std::string& metric) {
  for (const Help& h : kHelp)
    if (metric == h.metric) return h.help;
  return "";
}

Modules builtin_modules() {
  // Stands where a file's path would, in case one of the names below were missing from the table.
  const std::string here = "built-in modules";
  std::vector<std::string> usual = {"version", "status_word",  "database_status",
                                    "state",   "clock_status", "failover_cluster"};
  std::vector<std::string> full = usual;
  full.insert(full.end(), {"roles", "acl"});
  Modules m;
  m.emplace(kDefaultModule, module_of(kDefaultModule, usual, here));
  m.emplace("status", module_of("status", {"status_word", "database_status"}, here));
  m.emplace("full", module_of("full", full, here));
  return m;
}

void config_fail(const std::string& path, const std::string& what) {
  throw ConfigError(path + ": " + what);
}

// BadFile is itself a YAML::Exception, so it is caught first to give the plainer message. Each
// handler ends in config_fail, which never returns.
YAML::Node load_config_file(const std::string& path) {
  try {
    return YAML::LoadFile(path);
  } catch (const YAML::BadFile&) {
    config_fail(path, "cannot read the file");
  } catch (const YAML::Exception& e) {
    config_fail(path, e.what());
  }
}

Modules load_modules(const std::string& path) {
  YAML::Node root = load_config_file(path);
  // The root is known to be a map before it is indexed, so an empty file or a bare word gets this
  // message too.
  if (!root.IsMap() || !root["modules"] || !root["modules"].IsMap())
    config_fail(path, "no \"modules\" map");
  Modules out;
  try {
    for (const auto& entry : root["modules"]) {
      std::string name = entry.first.as<std::string>();
      const YAML::Node& body = entry.second;
      if (!body.IsMap()) config_fail(path, "module " + name + " is not a map");
      // Any key besides "reads" is an error, so a misspelt one is reported by name.
      for (const auto& key : body)
        if (key.first.as<std::string>() != "reads")
          config_fail(path,
                      "module " + name + ": unknown key \"" + key.first.as<std::string>() + "\"");
      if (!body["reads"] || !body["reads"].IsSequence())
        config_fail(path, "module " + name + ": \"reads\" is not a list");
      // emplace keeps the first module of a given name, though a later one is still checked.
      out.emplace(name, module_of(name, body["reads"].as<std::vector<std::string>>(), path));
    }
  } catch (const YAML::Exception& e) {
    // Catches failed conversions, such as a list where a read's name belongs. A ConfigError thrown
    // inside the loop is no YAML::Exception and passes through unchanged.
    config_fail(path, e.what());
  }
  // Reached with an empty map, as in "modules: {}".
  if (out.empty()) config_fail(path, "no modules");
  return out;
}

}  // namespace exporter
