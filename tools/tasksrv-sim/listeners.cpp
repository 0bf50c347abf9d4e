/*
 * Waits for connections on one listening socket per host through a single epoll set. open() fills
 * the set, accept() hands out at most one connection a call, and close() drops the sockets and the
 * set. follow_and_wait(), called from another thread, takes a ticket, rings wake_fd and sleeps;
 * accept() then opens or closes sockets to match the down flags and marks the ticket done.
 * listeners_ has one place per host, null while that host has no socket.
 */
#include "listeners.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "host.h"
#include "log.h"

namespace sim {
namespace {

int wake_fd = -1;  // an eventfd: down_changed() was called
// Cannot be a host index, which is what the other events carry in data.u64.
constexpr uint64_t kWakeTag = ~uint64_t{0};

// Requests to follow the down flags, and how many the loop has met.
std::mutex follow_mutex;
std::condition_variable followed;
uint64_t follow_asked = 0;
uint64_t follow_done = 0;

}  // namespace

Listeners::~Listeners() { close(); }

// The caller must not hold state_mutex(): accept() needs it to read the flags, and the wait would
// run to its full second.
void Listeners::follow_and_wait() {
  std::unique_lock<std::mutex> lock(follow_mutex);
  uint64_t ticket = ++follow_asked;
  uint64_t one = 1;
  if (wake_fd < 0 || ::write(wake_fd, &one, sizeof one) != sizeof one) return;
  followed.wait_for(lock, std::chrono::seconds(1), [&] { return follow_done >= ticket; });
}

bool Listeners::open(uint16_t port, std::string* error) {
  close();
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (wake_fd < 0) wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || wake_fd < 0)
    return *error = std::string("epoll: ") + std::strerror(errno), false;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeTag;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_fd, &event);
  // A free port for one host may be taken on another: a picked port is
  // tried again a few times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (open_all(port, error)) return true;
    if (port != 0) return false;
  }
  return false;
}

bool Listeners::open_all(uint16_t port, std::string* error) {
  std::vector<Host>& all = hosts();
  for (auto& l : listeners_)
    if (l) epoll_ctl(epoll_, EPOLL_CTL_DEL, static_cast<int>(l->handle()), nullptr);
  listeners_.clear();
  listeners_.resize(all.size());
  port_ = port;
  if (port_ == 0) {  // picked on the first host, for all
    oncrpc::Listener probe;
    if (!probe.open(all.front().name.c_str(), 0))
      return *error = "cannot listen on " + all.front().name + ": " + std::strerror(errno), false;
    port_ = probe.port();
  }
  for (size_t i = 0; i < all.size(); ++i)
    if (!all[i].down && !listen_on(i, error)) return false;
  return true;
}

bool Listeners::listen_on(size_t host, std::string* error) {
  const Host& h = hosts()[host];
  auto l = std::make_unique<oncrpc::Listener>();
  if (!l->open(h.name.c_str(), port_, 128))
    return *error = "cannot listen on " + h.name + ":" + std::to_string(port_) + ": " +
                    std::strerror(errno),
           false;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = host;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, static_cast<int>(l->handle()), &event) != 0)
    return *error = std::string("epoll: ") + std::strerror(errno), false;
  // Stored last, so after a failure the place stays null and the next follow_down_flags() tries
  // the host again.
  listeners_[host] = std::move(l);
  return true;
}

void Listeners::follow_down_flags() {
  std::vector<bool> down;
  {
    // The flags are copied under the lock, so that no socket work is done while holding it.
    std::lock_guard<std::mutex> lock(state_mutex());
    for (const Host& h : hosts()) down.push_back(h.down);
  }
  for (size_t i = 0; i < down.size(); ++i) {
    if (down[i] && listeners_[i]) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, static_cast<int>(listeners_[i]->handle()), nullptr);
      listeners_[i].reset();
    } else if (!down[i] && !listeners_[i]) {
      std::string error;
      if (!listen_on(i, &error)) log_line(error);
    }
  }
}

intptr_t Listeners::accept(int timeoutMs, bool* starved) {
  *starved = false;
  epoll_event events[16];
  int n = epoll_wait(epoll_, events, 16, timeoutMs);
  intptr_t socket = -1;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 == kWakeTag) {
      uint64_t count;
      // A read sets the eventfd back to zero; as it is non-blocking, the next read fails and ends
      // the loop. Left unread, it would wake each later epoll_wait.
      while (::read(wake_fd, &count, sizeof count) > 0) {
      }
      uint64_t asked;
      {
        std::lock_guard<std::mutex> lock(follow_mutex);
        // Read before the flags are: a ticket taken after this is not marked done, as its change
        // may have been missed, and its own write wakes the next call.
        asked = follow_asked;
      }
      follow_down_flags();
      {
        std::lock_guard<std::mutex> lock(follow_mutex);
        follow_done = asked;
      }
      followed.notify_all();
      // The other events of this batch are dropped, since their listeners may just have been
      // closed; those still ready are reported again.
      return -1;
    }
  }
  // One connection a call; the level-triggered set reports the rest again.
  for (int i = 0; i < n && socket < 0; ++i) {
    auto& l = listeners_[events[i].data.u64];
    if (!l) continue;
    // Cleared so that an older EMFILE is not taken for the result of this call.
    errno = 0;
    socket = l->accept_one(0);
    if (socket < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM))
      *starved = true;
  }
  return socket;
}

void Listeners::close() {
  listeners_.clear();
  if (epoll_ >= 0) ::close(epoll_);
  epoll_ = -1;
}

}  // namespace sim
