// The reads a probe may make, and the modules: named sets of reads that a
// scrape chooses with module=, from a small YAML file or built in.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace YAML {
class Node;
}

namespace exporter {

// One read of a probe: a remote call and the gauges it gives.
struct Read {
  const char* name;                  // as a module lists it
  std::vector<const char*> metrics;  // the gauges it sets, in order
  const char* ahead;                 // the C++ layer's method of a read of one request,
                                     // sent ahead with the others (null: a list)
};

// Every read, in the order a probe makes them.
const std::vector<Read>& reads();
const Read* find_read(const std::string& name);

// The help text of a gauge a read sets.
const char* metric_help(const std::string& metric);

struct Module {
  std::string name;
  std::vector<const Read*> reads;  // in the order of reads()
};

// The module a scrape without module= gets.
inline const char kDefaultModule[] = "default";

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ConfigError: "PATH: WHAT".
[[noreturn]] void config_fail(const std::string& path, const std::string& what);

// The YAML of a configuration file (the modules, the web configuration);
// ConfigError naming the file when it cannot be read or parsed.
YAML::Node load_config_file(const std::string& path);

using Modules = std::map<std::string, Module>;

// default (every read but the entry counts), status, full.
Modules builtin_modules();

// The modules of a file:
//   modules:
//     NAME:
//       reads: [READ, ...]
// Throws ConfigError naming the file and what is wrong.
Modules load_modules(const std::string& path);

}  // namespace exporter
