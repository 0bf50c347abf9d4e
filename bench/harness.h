// What every benchmark shares: the simulator process, the system
// portmapper's mapping of the admin program, the caller's names as they go
// on the wire, and the reply of the 10,000-entry roles list.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "roles.h"
#include "talvane_admin.h"

namespace bench {

constexpr const char* kHost = "127.0.0.1";
constexpr uint32_t kAdminProgram = 300364;
constexpr uint32_t kAdminVersion = 1;
constexpr size_t kTaskListBytes = size_t{1} << 20;
constexpr int32_t kTaskListRoom = 2 << 20;

// The simulator as a child process on 127.0.0.1.
class Simulator {
 public:
  ~Simulator() { stop(); }
  bool start(const char* path);
  void stop();
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// The calling thread's names as the library sends them: Base64 text with
// its NUL (domain: the short host name, user: the effective uid's name).
struct CallerNames {
  std::string domain;
  std::string user;
};
CallerNames caller_names();
std::string base64(const std::string& text);

// The system portmapper on 127.0.0.1:111.
bool system_portmapper_up();
// Maps the admin program (version 1, TCP) to `port` there; the previous
// mapping, if any, is dropped first. Remembers the port so that asking
// again for the same one costs nothing.
bool map_admin_program(uint16_t port);
void unmap_admin_program();

// Where the library's look-up goes: the system portmapper, or another
// port (ONCRPC_PMAP_PORT).
void use_system_portmapper();
void use_portmapper_at(uint16_t port);

// The command line of every task fill_task_list adds: long enough to go
// out by reference rather than be copied into the request.
extern const std::string kTaskCommandLine;

// Fills the simulator's registered task list until its packed form is at
// least `bytes` long; returns the packed size (0 on failure).
int32_t fill_task_list(size_t bytes);

}  // namespace bench
