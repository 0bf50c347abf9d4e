/*
 * Keeps the simulated hosts in one vector indexed by address, and gives each thread a current host
 * on which settings, state slots and resets act. A kind of state is registered once and gets an
 * index; each host holds its own object under that index. Callers pick the host with
 * set_current_host() first, and a thread that has not gets the first host.
 */
#include "host.h"

#include "common/hosts.h"
#include "registry.h"
#include "state_file.h"

namespace sim {
namespace {

// Starts with one host, so front() is valid even before make_hosts() runs.
std::vector<Host> all_hosts(1);
thread_local Host* current = nullptr;

std::vector<StateKind>& slot_kinds() {
  static std::vector<StateKind> list;
  return list;
}

}  // namespace

std::mutex& state_mutex() {
  static std::mutex m;
  return m;
}

std::mutex& mapping_mutex() {
  static std::mutex m;
  return m;
}

void make_hosts(uint32_t first, uint32_t last) {
  all_hosts = std::vector<Host>(last - first + 1);
  for (uint32_t a = first; a <= last; ++a) {
    Host& h = all_hosts[a - first];
    h.address = a;
    h.name = address_text(a);
  }
}

std::vector<Host>& hosts() { return all_hosts; }

Host* find_host(uint32_t address) {
  uint32_t first = all_hosts.front().address;
  if (address < first || address - first >= all_hosts.size()) return nullptr;
  return &all_hosts[address - first];
}

bool is_fleet() { return all_hosts.size() > 1; }

Host& current_host() { return current != nullptr ? *current : all_hosts.front(); }
void set_current_host(Host* host) { current = host; }

std::string host_label() {
  return is_fleet() && current != nullptr ? current->name + " " : std::string();
}

Config& config() { return current_host().config; }

namespace {
void (*down_watcher)() = nullptr;
}  // namespace

void watch_down(void (*watcher)()) { down_watcher = watcher; }
void down_changed() {
  if (down_watcher != nullptr) down_watcher();
}

void remember_start_settings() {
  Host& h = current_host();
  h.startConfig = h.config;
  h.startFaults = h.faults;
  h.startDown = h.down;
}

void restore_start_settings() {
  Host& h = current_host();
  {
    // control.cpp takes this lock while holding the state lock; keep that order to avoid deadlock.
    std::lock_guard<std::mutex> lock(mapping_mutex());
    h.config = h.startConfig;
  }
  h.faults = h.startFaults;
  h.down = h.startDown;
  reset_all();
  if (h.startState) load_all(*h.startState);
}

size_t add_state_slot(StateKind kind) {
  slot_kinds().push_back(std::move(kind));
  return slot_kinds().size() - 1;
}

void* state_slot(size_t slot) {
  Host& h = current_host();
  // Objects are made on first use: with three kinds and no slots yet, asking for slot 1 resizes to
  // three and makes only that one.
  if (h.slots.size() < slot_kinds().size()) h.slots.resize(slot_kinds().size());
  if (!h.slots[slot]) h.slots[slot] = slot_kinds()[slot].make();
  return h.slots[slot].get();
}

StateCopy copy_state() {
  StateCopy copy(slot_kinds().size());
  for (size_t s = 0; s < copy.size(); ++s) copy[s] = slot_kinds()[s].copy(state_slot(s));
  return copy;
}

void restore_state(const StateCopy& copy) {
  // Assigns into the existing objects, so pointers from state_slot() stay valid.
  for (size_t s = 0; s < copy.size(); ++s) slot_kinds()[s].assign(state_slot(s), copy[s].get());
}

std::string address_text(uint32_t address) { return common::dotted_ipv4(address); }

bool parse_address(const std::string& text, uint32_t* address) {
  return common::parse_ipv4(text, address);
}

}  // namespace sim
