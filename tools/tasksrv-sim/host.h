// The simulated hosts: one, 127.0.0.1, or a fleet of loopback addresses
// (--hosts), each with its own settings, faults and state. A connection's
// thread serves the host whose address it reached; config(), the faults
// and every family's PerHost state are that host's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "faults.h"
#include "state_json.h"

namespace sim {

// A simulated server's settings.
struct Config {
  int32_t versionWord = 2;      // what procedure 33 answers
  int32_t transitionMs = 3000;  // how long a database start or stop takes
  bool inCluster = false;       // a failover-cluster member
  bool unregistered = false;    // port look-ups for the admin program answer 0
  uint16_t mappedPort = 0;      // what they answer instead of the own port (0: own)
  bool refuseAll = false;       // every caller refused, as an --allow naming no one
  bool startLocked = false;     // exclusive use held from the start (and after RESET)
  // Callers ("DOMAIN\USER") whose requests are served; empty serves all.
  std::vector<std::string> allowed;
};

struct Host {
  uint32_t address = 0;  // IPv4, host byte order
  std::string name;      // "127.0.0.3"
  Config config;
  std::map<uint32_t, Fault> faults;
  bool down = false;  // nothing listens on the address

  // What RESET brings back.
  Config startConfig;
  std::map<uint32_t, Fault> startFaults;
  bool startDown = false;
  std::unique_ptr<Json> startState;  // the --state file's, when one was loaded

  // Each family's state, made when the host first needs it.
  std::vector<std::shared_ptr<void>> slots;
};

// The one lock over all simulated state, every host's; handlers run
// holding it. It is never held across a client's I/O; with --state, a
// write's save happens under it.
std::mutex& state_mutex();
// What the port look-up reads of a host (Config::unregistered and
// mappedPort): the look-up takes this lock, never the state lock; writers
// hold both.
std::mutex& mapping_mutex();

// The hosts FIRST to LAST (addresses in host byte order), fresh. Made
// once, before serving; the list does not change afterwards.
void make_hosts(uint32_t first, uint32_t last);
std::vector<Host>& hosts();
Host* find_host(uint32_t address);
bool is_fleet();  // more than one host

// The host this thread serves (the first until a thread says otherwise).
Host& current_host();
void set_current_host(Host* host);
// For the request log: "127.0.0.3 " in a fleet, "" otherwise.
std::string host_label();

Config& config();  // the current host's

// A host went down or came back (Host::down): the listeners follow. The
// accept loop sets the watcher; down_changed(), called without the state
// lock, returns once they have.
void watch_down(void (*watcher)());
void down_changed();

// The settings and state the current host started with (command line and
// --state), which the control program's RESET brings back.
void remember_start_settings();
void restore_start_settings();

// A family's state, one for each host: `state->member` is the current
// host's. Made from `fresh` when a host first touches it.
struct StateKind {
  std::function<std::shared_ptr<void>()> make;
  std::function<std::shared_ptr<void>(const void*)> copy;
  std::function<void(void*, const void*)> assign;
};
size_t add_state_slot(StateKind kind);
void* state_slot(size_t slot);

// Every family's state of the current host, copied whole, and put back in
// place (what a handler points at stays valid): a write the state file
// could not take is undone with it.
using StateCopy = std::vector<std::shared_ptr<void>>;
StateCopy copy_state();
void restore_state(const StateCopy& copy);

template <class T>
class PerHost {
 public:
  explicit PerHost(T (*fresh)())
      : slot_(add_state_slot(
            {[fresh] { return std::shared_ptr<void>(std::make_shared<T>(fresh())); },
             [](const void* from) {
               return std::shared_ptr<void>(std::make_shared<T>(*static_cast<const T*>(from)));
             },
             [](void* to, const void* from) {
               *static_cast<T*>(to) = *static_cast<const T*>(from);
             }})) {}
  T* operator->() const { return static_cast<T*>(state_slot(slot_)); }
  T& operator*() const { return *operator->(); }

 private:
  size_t slot_;
};

// "127.0.0.3" and back; false for text that is not a dotted address.
std::string address_text(uint32_t address);
bool parse_address(const std::string& text, uint32_t* address);

}  // namespace sim
