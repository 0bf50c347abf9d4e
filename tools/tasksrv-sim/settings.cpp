/*
 * Holds the settings, the state lock and a start snapshot of settings, faults and saved state;
 * restoring copies the first two back, runs the resets, then loads the saved state over the
 * result.
 */
#include "settings.h"

#include <map>

#include "faults.h"
#include "registry.h"
#include "state_file.h"

namespace sim {

std::mutex& state_mutex() {
  static std::mutex m;
  return m;
}

Config& config() {
  static Config c;
  return c;
}

namespace {

Config start_config;
std::map<uint32_t, Fault> start_faults;
Json start_state;
bool have_start_state = false;

}  // namespace

void remember_start_settings() {
  start_config = config();
  start_faults = faults();
  start_state = save_all();
  have_start_state = true;
}

void restore_start_settings() {
  config() = start_config;
  faults() = start_faults;
  reset_all();
  if (have_start_state) load_all(start_state);
}

}  // namespace sim
