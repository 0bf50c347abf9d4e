#include "harness.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oncrpc/pmap.h"
#include "oncrpc/socket.h"
#include "oncrpc/xdr.h"
#include "protocol/security_records.h"

extern char** environ;

namespace bench {

// The child is asked for port 0 and prints the port it got as its first line on the pipe. True is
// returned once a port from 1 to 65535 has been read; pid_ is then a child that stop() must reap.
bool Simulator::start(const char* path) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(path), const_cast<char*>("--port"), const_cast<char*>("0"),
                  nullptr};
  int rc = posix_spawn(&pid_, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that read() sees end of file if the child exits without
  // printing a line; otherwise it would block.
  close(out[1]);
  if (rc != 0) {
    pid_ = -1;
    close(out[0]);
    return false;
  }
  // The first line is the port.
  char line[32] = {};
  size_t used = 0;
  while (used < sizeof line - 1) {
    ssize_t n = read(out[0], line + used, 1);
    if (n <= 0 || line[used] == '\n') break;
    ++used;
  }
  close(out[0]);
  long port = std::strtol(line, nullptr, 10);
  if (port <= 0 || port > 0xFFFF) {
    stop();
    return false;
  }
  port_ = static_cast<uint16_t>(port);
  return true;
}

void Simulator::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Three bytes become four characters; a short tail is padded. "Ma" makes g 0x4D6100, whose 6-bit
// groups 19, 22 and 4 give "TWE=".
std::string base64(const std::string& text) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(text[k])); };
  for (; text.size() - i >= 3; i += 3) {
    uint32_t g = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(g >> s) & 63];
  }
  size_t left = text.size() - i;
  if (left > 0) {
    uint32_t g = byte(i) << 16 | (left == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[g >> 18];
    out += kAlphabet[(g >> 12) & 63];
    out += left == 2 ? kAlphabet[(g >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

CallerNames caller_names() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string domain(host, std::strcspn(host, "."));
  std::string user;
  if (const passwd* pw = getpwuid(geteuid())) user = pw->pw_name;
  // The NUL goes on the wire too.
  return {base64(domain) + '\0', base64(user) + '\0'};
}

bool system_portmapper_up() {
  intptr_t s = oncrpc::socket_connect(kHost, oncrpc::kPortmapperPort, oncrpc::deadline_after(500));
  if (s < 0) return false;
  oncrpc::socket_close(s);
  return true;
}

namespace {
uint16_t mapped_port = 0;
}

bool map_admin_program(uint16_t port) {
  if (mapped_port == port) return true;
  use_system_portmapper();
  oncrpc::pmap_unregister(kAdminProgram, kAdminVersion);
  // Cleared before registering: if that is refused, a later request for the old port must not take
  // the early return, since its mapping is gone.
  mapped_port = 0;
  if (!oncrpc::pmap_register(kAdminProgram, kAdminVersion, port)) return false;
  mapped_port = port;
  return true;
}

void unmap_admin_program() {
  use_system_portmapper();
  if (mapped_port != 0) oncrpc::pmap_unregister(kAdminProgram, kAdminVersion);
  mapped_port = 0;
}

void use_system_portmapper() { unsetenv("ONCRPC_PMAP_PORT"); }

void use_portmapper_at(uint16_t port) {
  setenv("ONCRPC_PMAP_PORT", std::to_string(port).c_str(), 1);
}

const std::string kTaskCommandLine = [] {
  std::string text;
  for (int i = 0; text.size() < 4000; ++i)
    text += "/opt/talvane/bin/task --step " + std::to_string(i) + ' ';
  return text;
}();

int32_t fill_task_list(size_t bytes) {
  static char listBuffer[kTaskListRoom];
  const std::string commandLine = kTaskCommandLine + '\0';
  const char extra[] = "-";
  for (int i = 0;; ++i) {
    // The size goes in as the buffer's room and comes back as the packed length, so it is set
    // again on each pass. The list is read before a task is added, so the size returned is that of
    // the list as it stands.
    int32_t size = kTaskListRoom;
    int32_t rc = GetRemoteTaskList(kHost, 0, 0, 0, listBuffer, &size);
    if (rc != 0) return 0;
    if (static_cast<size_t>(size) >= bytes) return size;
    char name[32];
    std::snprintf(name, sizeof name, "bench-task-%04d", i);
    uint32_t nameLength = static_cast<uint32_t>(std::strlen(name) + 1);
    rc = AddRemoteTaskToList(kHost, 0, 0, 0, -1, name, nameLength, commandLine.data(),
                             static_cast<uint32_t>(commandLine.size()), extra, sizeof extra, extra,
                             sizeof extra, extra, sizeof extra, extra, sizeof extra, extra,
                             sizeof extra);
    if (rc != 0) return 0;
  }
}

}  // namespace bench
