/*
 * Answers HTTP requests through civetweb: it runs probes, lists the recent ones, shows the
 * exporter's own metrics and reloads the configuration. start() checks the address, starts
 * civetweb and registers the routes. A request then enters handle(), passes the user and method
 * checks in dispatch() and reaches a State handler, which answers through send(). A probe waits in
 * Places for its turn, runs in run_probe() and ends up in the metrics, the history and the log.
 * All handler threads share one State, and reload() swaps its module set whole. drain() stops
 * listening, refuses new probes and waits for running requests before it stops civetweb.
 */
#include "server.h"

#include <civetweb.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "exposition.h"
#include "probe.h"
#include "target.h"

#ifndef TALVANE_ADMIN_VERSION
// landing() joins this to its neighbouring string literals at compile time, so a build that sets
// it must give a quoted literal, not an expression.
#define TALVANE_ADMIN_VERSION "0.0.0"
#endif
#ifndef TALVANE_EXPORTER_TLS_COMPAT
#define TALVANE_EXPORTER_TLS_COMPAT ""
#endif

namespace exporter {
namespace {

constexpr double kShortestProbe = 0.05;  // seconds, however little the scrape leaves
const char kTextFormat[] = "text/plain; version=0.0.4; charset=utf-8";
const char kPlain[] = "text/plain; charset=utf-8";

// Places for probes at once; a probe waits for one until shortly before
// its deadline.
class Places {
 public:
  // The count is the number of probes that may run at once; each successful take() must be matched
  // by one give_back(), which InFlight sees to.
  explicit Places(int count) : free_(count) {}
  // A place, found by `latest` at the latest.
  bool take(Clock::time_point latest) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A free place is taken at once, without a look at `latest`; the time matters just for a
    // caller that has to wait.
    if (free_ == 0) {
      if (!freed_.wait_until(lock, latest, [&] { return free_ > 0; })) return false;
      // A place freed at the last moment itself comes too late.
      if (Clock::now() >= latest) {
        // This waiter may have used up the one notification for the freed place. Passing it on
        // wakes another waiter that still has time, which would otherwise sleep on beside a free
        // place.
        freed_.notify_one();
        return false;
      }
    }
    --free_;
    return true;
  }
  void give_back() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++free_;
    }
    // Notified after the lock is released, so that the woken thread does not run straight into a
    // mutex still held here. One place was freed, so one waiter is enough.
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Formats with a set number of digits after the point: fixed(1.23456, 3) gives "1.235". snprintf
// cuts a text longer than 63 characters instead of writing past the buffer.
std::string fixed(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// gmtime_r fills a struct of the caller's own; gmtime would share one buffer between the handler
// threads.
std::string utc_text(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

// Escapes text for the landing page. Quotes are replaced as well as the angle brackets because the
// results also go inside attribute values, such as a row's class. Every value that can come from a
// request or a configuration has to pass through here before it joins the page.
std::string html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The date an answer carries (RFC 9110 5.6.7), formatted once a second.
std::string http_date() {
  // Both are per thread, so the cached text needs no lock; each thread formats its own copy when
  // the second changes. The returned string is a copy, so a later call cannot alter it.
  thread_local time_t shown = 0;
  thread_local char text[40] = "";
  time_t now = std::time(nullptr);
  if (now != shown) {
    tm parts{};
    gmtime_r(&now, &parts);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    shown = now;
  }
  return text;
}

// The whole answer in one write: civetweb's header calls send a line a
// write, each a segment of its own with TCP_NODELAY.
int send(mg_connection* conn, int status, const char* type, const std::string& body,
         const char* extraName = nullptr, const char* extraValue = nullptr) {
  // The extra 192 bytes leave room for the usual headers, so that a large body is in most cases
  // not copied again as the string grows.
  std::string answer;
  answer.reserve(body.size() + 192);
  answer += "HTTP/1.1 " + std::to_string(status) + " " + mg_get_response_code_text(conn, status);
  answer += "\r\nContent-Type: ";
  answer += type;
  // On a connection that persists, the client finds the end of the body by this length, so it must
  // be the exact byte count of `body`.
  answer += "\r\nContent-Length: " + std::to_string(body.size());
  answer += "\r\nDate: " + http_date();
  // A caller that gives extraName must give extraValue too, since it is appended without a check
  // for null.
  if (extraName != nullptr) answer += std::string("\r\n") + extraName + ": " + extraValue;
  // A client that asked to close is told so; civetweb closes it after the
  // answer. Otherwise HTTP/1.1's connections persist.
  const char* asked = mg_get_header(conn, "Connection");
  if (asked != nullptr && strcasecmp(asked, "close") == 0) answer += "\r\nConnection: close";
  answer += "\r\n\r\n";
  answer += body;
  mg_write(conn, answer.data(), answer.size());
  // The status goes back through the handler to civetweb, for which a nonzero return means that
  // the request has been answered.
  return status;
}

int send_text(mg_connection* conn, int status, const std::string& message) {
  return send(conn, status, kPlain, message + "\n");
}

// A query parameter: true and its decoded value when present.
bool parameter(const mg_request_info* info, const char* name, std::string* value) {
  // When the parameter is absent, `value` is left as it was. probe() relies on this: moduleName
  // starts as the default module and keeps that name unless the query gives another.
  if (info->query_string == nullptr) return false;
  const char* q = info->query_string;
  size_t length = std::strlen(q);
  // Decoding never lengthens a value, since %XX becomes one byte, so a buffer as long as the whole
  // query plus its terminator holds any parameter in it.
  std::vector<char> buffer(length + 1);
  int n = mg_get_var(q, length, name, buffer.data(), buffer.size());
  if (n < 0) return false;
  value->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

// One probe as the page shows it, with its log.
struct Record {
  uint64_t id = 0;
  std::string target, module, outcome, detail;
  double seconds = 0;
  std::chrono::system_clock::time_point when;
  std::string log;
};

// The last probes, newest first.
class History {
 public:
  explicit History(size_t limit) : limit_(limit) {}
  // Ids count up from 1 and are given even when the limit is 0 and nothing is kept. With a limit
  // of 2, adding a third record drops the one with id 1 from the back.
  uint64_t add(Record r) {
    std::lock_guard<std::mutex> lock(mutex_);
    r.id = ++last_;
    if (limit_ == 0) return r.id;
    records_.push_front(std::move(r));
    if (records_.size() > limit_) records_.pop_back();
    return last_;
  }
  // Returns a copy, so that the page is built without holding the lock and probes that finish
  // meanwhile are not held up.
  std::deque<Record> all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  // Copies the record out under the lock, as a reference could be left dangling once add() drops
  // the oldest record. False when the id was never given or its record has been dropped.
  bool find(uint64_t id, Record* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Record& r : records_)
      if (r.id == id) {
        *out = r;
        return true;
      }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  size_t limit_;
  uint64_t last_ = 0;
  std::deque<Record> records_;
};

// Replaces each listening socket on `port` by a descriptor that never
// becomes ready: new connections are refused from now on, while civetweb,
// which still polls the descriptor, serves the connections it has.
void stop_listening(int port) {
  // The descriptors are collected first and replaced after the directory is closed, because the
  // replacing opens and closes descriptors and would change the listing while it is read.
  std::vector<int> found;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(dir)) {
      int fd = std::atoi(e->d_name);
      // Entries such as "." and ".." are not numbers, and atoi would turn them into 0. The
      // directory's own descriptor appears in the listing too and is passed over.
      if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == dirfd(dir)) continue;
      int listening = 0;
      socklen_t length = sizeof listening;
      // getsockopt fails on files, pipes and other descriptors that are not sockets, and gives 0
      // for a connected socket, so what remains is listening sockets.
      if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
        continue;
      sockaddr_storage address{};
      socklen_t size = sizeof address;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) continue;
      int bound = address.ss_family == AF_INET
                      ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                  : address.ss_family == AF_INET6
                      ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                      : -1;
      if (bound == port) found.push_back(fd);
    }
    closedir(dir);
  }
  for (int fd : found) {
    // An eventfd with a count of 0 is not readable until someone writes to it, and nobody does, so
    // poll never reports a new connection on it.
    int inert = eventfd(0, EFD_CLOEXEC);
    // A second descriptor for the same socket. dup2 closes the one civetweb knows, and without
    // this duplicate there would be nothing left to call shutdown on.
    int socket = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (inert < 0 || socket < 0) continue;
    // dup2 replaces the descriptor in one step. With a close followed by a dup, another thread
    // could be given the freed number in between, and civetweb would poll something unrelated.
    dup2(inert, fd);
    ::close(inert);
    // civetweb's poll may hold the socket a while yet: it stops listening
    // now, and the poll wakes to the inert descriptor.
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
  }
}

// civetweb opens "libcrypto.so" and "libssl.so" by those names, and calls
// SSL_get_peer_certificate, which OpenSSL 3 no longer has: the modules
// named so inside, the second giving that function, are loaded first, so
// that civetweb's look-ups find them. Beside the program in a build tree,
// else where they are installed.
void provide_civetweb_tls(const std::string& self) {
  std::string here = self.substr(0, self.rfind('/'));
  // crypto comes before ssl, as the SSL library builds on the crypto one. RTLD_GLOBAL makes their
  // symbols visible to libraries loaded later.
  for (const char* part : {"crypto", "ssl"}) {
    std::string name = std::string("libtalvane-exporter-") + part + ".so", why;
    bool loaded = false;
    for (const std::string& folder : {here, std::string(TALVANE_EXPORTER_TLS_COMPAT)}) {
      // An empty folder would turn the name into a path in the root directory, so it is passed
      // over.
      if (folder.empty()) continue;
      loaded = dlopen((folder + "/" + name).c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
      if (loaded) break;
      // Overwritten at each failed folder, so the exception gives the reason from the last one
      // tried.
      why = dlerror();
    }
    if (!loaded) throw std::runtime_error("TLS: civetweb needs " + name + ": " + why);
  }
}

// The reason in civetweb's "cannot bind to ADDRESS: N (REASON)".
std::string bind_reason(const std::string& message) {
  size_t open = message.rfind('('), close = message.rfind(')');
  if (message.find("bind") == std::string::npos || open == std::string::npos ||
      close == std::string::npos || close < open)
    return "";
  return message.substr(open + 1, close - open - 1);
}

}  // namespace

struct Server::State {
  using Handler = int (State::*)(mg_connection*, Clock::time_point);
  // What civetweb hands back to handle() for a matched URI: the state, the member function to call
  // on it and the one HTTP method it accepts.
  struct Route {
    State* state;
    Handler handler;
    const char* method;
  };

  // Must stay the first member: places, history and modules are initialized from it, and members
  // are initialized in the order of their declaration. The constructor's parameter has been moved
  // from by then.
  ServerOptions options;
  Logger& logger;
  Places places;
  OwnMetrics metrics;
  History history;
  Users users;
  mg_context* context = nullptr;
  // civetweb keeps pointers to these elements, so the vector must not grow or be reassigned once
  // start() has registered the handlers.
  std::vector<Route> routes;

  // Guards the pointer, not the modules, which are const once published. Take the current set
  // through current_modules().
  std::mutex modulesMutex;
  std::shared_ptr<const Modules> modules;

  // Once set, probe() refuses new probes, while the other pages are still served on the
  // connections that remain.
  std::atomic<bool> draining{false};
  std::mutex activeMutex;
  std::condition_variable idle;
  int active = 0;  // requests in a handler

  std::mutex startMutex;
  std::vector<std::string> startMessages;  // civetweb's words while starting
  // Atomic because civetweb's threads read it in civetweb_message() while start() sets it. It
  // decides whether a message is kept for start()'s error or goes to the logger.
  std::atomic<bool> started{false};

  State(ServerOptions o, Logger& l)
      : options(std::move(o)),
        logger(l),
        places(options.max_concurrent),
        history(static_cast<size_t>(options.history)),
        modules(std::make_shared<const Modules>(options.modules)) {
    users.set(options.web.users);
  }

  // The caller's shared pointer keeps its set alive, so a request goes on with the modules it
  // began with even if reload() publishes others meanwhile.
  std::shared_ptr<const Modules> current_modules() {
    std::lock_guard<std::mutex> lock(modulesMutex);
    return modules;
  }

  // A request in a handler, which drain() waits for.
  struct Active {
    explicit Active(State& s) : state(s) {
      std::lock_guard<std::mutex> lock(state.activeMutex);
      ++state.active;
    }
    // The count changes under the mutex drain() waits with, so the last request cannot end
    // unnoticed between drain()'s test and its sleep.
    ~Active() {
      {
        std::lock_guard<std::mutex> lock(state.activeMutex);
        --state.active;
      }
      state.idle.notify_all();
    }
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;
    State& state;
  };

  // A probe that holds a place, given back however the probe ends.
  struct InFlight {
    // Takes over a place that Places::take() has already granted; it does not take one itself.
    // Creating one without that would make the destructor give back a place that was never held.
    explicit InFlight(State& s) : state(s) { state.metrics.in_flight(1); }
    ~InFlight() {
      // The gauge falls before the place is given back. The other way round, the next probe could
      // count itself first and the gauge would show more probes than there are places.
      state.metrics.in_flight(-1);
      state.places.give_back();
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    State& state;
  };

  // The probe's own log, every level, for debug=true and the page.
  struct ProbeLog {
    // Collected whatever level the exporter's logger has, and always in logfmt, so debug output
    // looks the same under any logging option.
    std::string text;
    void add(Level level, const std::string& message, const Fields& fields) {
      text += log_line(LogFormat::kLogfmt, level, message, fields) + "\n";
    }
  };

  // Answers 503 for a probe that could not start: the page, the log and
  // the counters have it as over_limit.
  int refuse(mg_connection* conn, Record record, ProbeLog& log, const std::string& why, bool debug,
             Clock::time_point arrival) {
    record.seconds = seconds_since(arrival);
    record.outcome = outcome_name(Outcome::kOverLimit);
    record.detail = why;
    // Copies what it needs from the record, which is moved into the history below.
    Fields fields = {{"target", record.target},
                     {"module", record.module},
                     {"outcome", record.outcome},
                     {"status", "503"},
                     {"cause", why},
                     {"duration_seconds", fixed(record.seconds, 3)}};
    log.add(Level::kWarn, "probe not run", fields);
    record.log = log.text;
    history.add(std::move(record));
    metrics.ended(Outcome::kOverLimit, seconds_since(arrival));
    logger.log(Level::kWarn, "probe failed", fields);
    if (debug) return send(conn, 503, kPlain, "Log of the probe:\n" + log.text);
    return send_text(conn, 503, why);
  }

  int probe(mg_connection* conn, Clock::time_point arrival) {
    const mg_request_info* info = mg_get_request_info(conn);
    std::string target, moduleName = kDefaultModule, debugText;
    // Bad requests are answered with 400 before a Record exists, so they appear neither in the
    // history nor in the probe counters.
    if (!parameter(info, "target", &target) || target.empty())
      return send_text(conn, 400, "the target parameter is missing");
    Target parsed;
    std::string problem;
    if (!parse_target(target, &parsed, &problem))
      return send_text(conn, 400,
                       "the target \"" + target + "\" is not a host name or address: " + problem);
    parameter(info, "module", &moduleName);
    bool debug = parameter(info, "debug", &debugText) && debugText == "true";
    // Held to the end of the function: `found` points into this set, and its module is still in
    // use while run_probe() runs.
    std::shared_ptr<const Modules> known = current_modules();
    auto found = known->find(moduleName);
    if (found == known->end()) return send_text(conn, 400, "unknown module \"" + moduleName + "\"");
    const char* header = mg_get_header(conn, "X-Prometheus-Scrape-Timeout-Seconds");
    double budget = probe_seconds(header != nullptr ? header : "", options.probe_timeout,
                                  options.timeout_offset);
    // Counted from the arrival, not from here, so that time spent on parsing or waiting for a
    // place comes out of the same budget. With a budget of 9.5 s and 2 s of waiting, the reads
    // have 7.5 s left.
    auto deadline = arrival + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(budget));

    Record record;
    record.target = target;
    record.module = moduleName;
    // The wall-clock time of arrival, worked out backwards from now, because `arrival` is on the
    // steady clock, which has no relation to the calendar.
    record.when =
        std::chrono::system_clock::now() -
        std::chrono::duration_cast<std::chrono::system_clock::duration>(Clock::now() - arrival);
    ProbeLog log;
    std::string readNames;
    for (const Read* r : found->second.reads)
      readNames += (readNames.empty() ? "" : ",") + std::string(r->name);
    log.add(Level::kInfo, "probe started",
            {{"target", target},
             {"module", moduleName},
             {"reads", readNames},
             {"timeout_seconds", fixed(budget, 3)}});

    if (draining) return refuse(conn, record, log, "the exporter is stopping", debug, arrival);
    if (Clock::now() >= deadline)
      return refuse(conn, record, log, "the probe's time had passed before it could start", debug,
                    arrival);
    // A probe that starts needs a little time of its own.
    auto least = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(kShortestProbe, budget / 2)));
    metrics.waiting(1);
    bool placed = places.take(deadline - least);
    metrics.waiting(-1);
    if (!placed)
      return refuse(
          conn, record, log,
          "no place for the probe within its time: " + std::to_string(options.max_concurrent) +
              " probes in flight (--probe.max-concurrent)",
          debug, arrival);
    log.add(Level::kDebug, "probe running", {{"waited_seconds", fixed(seconds_since(arrival), 3)}});
    ProbeResult result;
    {
      // The inner scope ends with run_probe(), so the place is free again before the answer is
      // written and a slow client does not hold it. If run_probe() throws, the place is given back
      // as well and dispatch() answers 500.
      InFlight running(*this);
      result = run_probe(target, found->second, deadline);
    }
    double took = seconds_since(arrival);
    Outcome outcome = outcome_of(result);
    metrics.ended(outcome, took);
    record.seconds = took;
    record.outcome = outcome_name(outcome);

    for (const auto& [metric, value] : result.values)
      log.add(Level::kDebug, "value read", {{"metric", metric}, {"value", fixed(value, 0)}});
    int32_t code = 0;
    bool hasCode = result_code(result, &code);
    Fields fields = {{"target", target}, {"module", moduleName}, {"outcome", record.outcome}};
    if (hasCode) fields.emplace_back("code", std::to_string(code));
    if (result.outcome == ProbeResult::kTimeout) {
      fields.emplace_back("cause", "probe-timeout");
      record.detail = "-180 probe-timeout";
    } else if (result.outcome == ProbeResult::kFailure) {
      if (!result.failed_read.empty()) fields.emplace_back("read", result.failed_read);
      // A failure whose cause was not found is logged as read-failed, so that the field is never
      // empty for a filter on the log.
      fields.emplace_back("cause", result.cause.empty() ? "read-failed" : result.cause);
      record.detail = std::to_string(code) +
                      (result.failed_read.empty() ? "" : " in " + result.failed_read) +
                      (result.cause.empty() ? "" : " (" + result.cause + ")");
    } else if (result.outcome == ProbeResult::kError) {
      fields.emplace_back("status", "500");
      fields.emplace_back("cause", result.error);
      record.detail = result.error;
    }
    fields.emplace_back("duration_seconds", fixed(took, 3));
    bool ok = result.outcome == ProbeResult::kSuccess;
    log.add(ok ? Level::kInfo : Level::kWarn, ok ? "probe succeeded" : "probe failed", fields);
    // The exporter's log gets successes at debug level, as every scrape makes one. Failures and
    // timeouts are warnings; a probe that could not run is an error.
    if (!ok)
      logger.log(result.outcome == ProbeResult::kError ? Level::kError : Level::kWarn,
                 "probe failed", fields);
    else
      logger.log(Level::kDebug, "probe succeeded", fields);

    // A host that fails or times out still gets 200, with the outcome in the metrics text, since
    // the scrape itself worked. 500 is for a probe that could not run, which has no metrics to
    // give.
    int status = result.outcome == ProbeResult::kError ? 500 : 200;
    std::string body = status == 500 ? result.error + "\n" : probe_text(result, took);
    // The error text is left out here because the log above it already has it as the cause.
    record.log = log.text + "\n" + (status == 500 ? "" : body);
    history.add(std::move(record));
    if (debug)
      return send(conn, status, kPlain,
                  "Log of the probe:\n" + log.text + "\nMetrics of the probe:\n" + body);
    return send(conn, status, status == 500 ? kPlain : kTextFormat, body);
  }

  int probe_log(mg_connection* conn, Clock::time_point) {
    std::string idText;
    Record r;
    char* end = nullptr;
    if (!parameter(mg_get_request_info(conn), "id", &idText) || idText.empty())
      return send_text(conn, 400, "the id parameter is missing");
    // `end` must reach the terminator, so "12x" is answered with 404 instead of being read as 12.
    unsigned long long id = std::strtoull(idText.c_str(), &end, 10);
    if (*end != '\0' || !history.find(id, &r))
      return send_text(conn, 404, "no probe " + idText + " among the recent ones");
    return send(conn, 200, kPlain,
                "Probe " + std::to_string(r.id) + " of " + r.target + ", module " + r.module +
                    ", at " + utc_text(r.when) + " UTC: " + r.outcome + "\n\n" + r.log);
  }

  int own_metrics(mg_connection* conn, Clock::time_point) {
    return send(conn, 200, kTextFormat, metrics.text());
  }

  int reload_request(mg_connection* conn, Clock::time_point) {
    std::string problem = reload();
    if (!problem.empty()) return send_text(conn, 500, "reload failed: " + problem);
    return send_text(conn, 200, "reloaded");
  }

  std::string reload() {
    try {
      // Both files are read into locals before anything in use is touched, so a ConfigError in
      // either leaves the modules and the users as they were. Keep the loading ahead of the first
      // assignment.
      Modules fresh =
          options.config_file.empty() ? builtin_modules() : load_modules(options.config_file);
      WebConfig web;
      if (!options.web_config_file.empty()) web = load_web_config(options.web_config_file);
      {
        std::lock_guard<std::mutex> lock(modulesMutex);
        modules = std::make_shared<const Modules>(std::move(fresh));
      }
      users.set(web.users);
      // Compared with the settings from the start, which `options` still holds, so the warning
      // comes back at each reload for as long as the files named differ.
      if (web.cert_file != options.web.cert_file || web.key_file != options.web.key_file)
        logger.log(Level::kWarn, "the TLS settings take effect at the next start",
                   {{"file", options.web_config_file}});
      // From here to the return the new configuration is in force; the empty string tells the
      // caller so, and any other text is the reason it was not taken.
      metrics.reloaded(true);
      logger.log(Level::kInfo, "configuration reloaded",
                 {{"modules", std::to_string(current_modules()->size())}});
      return "";
    } catch (const ConfigError& e) {
      // Other exceptions are not caught here; for a reload asked for over HTTP, dispatch() turns
      // them into a 500.
      metrics.reloaded(false);
      logger.log(Level::kError, "reload failed; the configuration in use stays",
                 {{"cause", e.what()}});
      return e.what();
    }
  }

  int landing(mg_connection* conn, Clock::time_point) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>talvane-exporter</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1.5em;color:#222}\n"
        "table{border-collapse:collapse}\n"
        "th,td{border:1px solid #ccc;padding:.3em .7em;text-align:left}\n"
        "th{background:#eee}\n"
        "td.duration{text-align:right}\n"
        "tr.success td.outcome{color:#176317}\n"
        "tr.failure td.outcome,tr.timeout td.outcome,tr.error td.outcome,"
        "tr.over_limit td.outcome{color:#b00000;font-weight:bold}\n"
        "</style></head><body>\n"
        "<h1>talvane-exporter</h1>\n<p>Version " TALVANE_ADMIN_VERSION
        " &middot; <a href=\"/metrics\">the exporter's metrics</a></p>\n"
        "<form action=\"/probe\" method=\"get\"><label>Target <input name=\"target\" "
        "placeholder=\"host or address\"></label> <label>Module <select name=\"module\">";
    std::shared_ptr<const Modules> known = current_modules();
    for (const auto& [name, module] : *known)
      page += "<option" + std::string(name == kDefaultModule ? " selected" : "") + ">" +
              html(name) + "</option>";
    page +=
        "</select></label> <input type=\"hidden\" name=\"debug\" value=\"true\">"
        "<button>Probe with its log</button></form>\n"
        "<h2>Recent probes</h2>\n<table id=\"probes\"><thead><tr><th>When (UTC)</th>"
        "<th>Target</th><th>Module</th><th>Outcome</th><th>Duration</th><th>Log</th>"
        "</tr></thead>\n<tbody>\n";
    // Taken as a copy, newest first, so the rows below are formatted without the history's lock.
    std::deque<Record> records = history.all();
    for (const Record& r : records) {
      std::string id = std::to_string(r.id);
      page += "<tr class=\"probe " + html(r.outcome) + "\" data-id=\"" + id + "\">" +
              "<td class=\"when\">" + utc_text(r.when) + "</td><td class=\"target\">" +
              html(r.target) + "</td><td class=\"module\">" + html(r.module) +
              "</td><td class=\"outcome\">" + html(r.outcome) +
              (r.detail.empty() ? "" : ": " + html(r.detail)) + "</td><td class=\"duration\">" +
              fixed(r.seconds, 3) + " s</td><td class=\"log\"><a href=\"/probe/log?id=" + id +
              "\">log</a></td></tr>\n";
    }
    if (records.empty()) page += "<tr><td colspan=\"6\">No probes yet.</td></tr>\n";
    page += "</tbody></table>\n<h2>Modules</h2>\n<ul>\n";
    for (const auto& [name, module] : *known) {
      std::string reads;
      for (const Read* r : module.reads)
        reads += (reads.empty() ? "" : ", ") + std::string(r->name);
      page += "<li><b>" + html(name) + "</b>: " + html(reads) + "</li>\n";
    }
    page += "</ul>\n</body></html>\n";
    return send(conn, 200, "text/html; charset=utf-8", page);
  }

  int dispatch(mg_connection* conn, const Route& route) {
    // Read before anything else, so that a probe's deadline and duration include the checks below.
    Clock::time_point arrival = Clock::now();
    // Covers the whole request, refusals included, and is destroyed after the handler has written
    // its answer. drain() therefore does not stop civetweb in the middle of one.
    Active active(*this);
    const mg_request_info* info = mg_get_request_info(conn);
    // The user is checked before the method, so a request without valid credentials gets 401
    // whatever it asks for. With no users configured the check is skipped.
    if (!users.empty() && !users.allowed(mg_get_header(conn, "Authorization")))
      return send(conn, 401, kPlain, "a user name and password are needed\n", "WWW-Authenticate",
                  "Basic realm=\"talvane-exporter\", charset=\"UTF-8\"");
    if (std::strcmp(info->request_method, route.method) != 0)
      return send(conn, 405, kPlain, std::string("only ") + route.method + " is served\n", "Allow",
                  route.method);
    // Stops exceptions here, because the caller is civetweb's C code, through which they must not
    // pass.
    try {
      return (this->*route.handler)(conn, arrival);
    } catch (const std::exception& e) {
      return send_text(conn, 500, e.what());
    }
  }
};

namespace {

int handle(mg_connection* conn, void* data) {
  auto* route = static_cast<const Server::State::Route*>(data);
  return route->state->dispatch(conn, *route);
}

int civetweb_message(const mg_connection* conn, const char* message) {
  auto* state = static_cast<Server::State*>(mg_get_user_data(mg_get_context(conn)));
  // Without a state there is nowhere to keep the message, so it is dropped. The return of 1 tells
  // civetweb that the message is dealt with and needs no logging of its own.
  if (state == nullptr) return 1;
  if (!state->started) {
    std::lock_guard<std::mutex> lock(state->startMutex);
    state->startMessages.emplace_back(message);
  } else {
    state->logger.log(Level::kDebug, "http", {{"said", message}});
  }
  return 1;
}

// Called by civetweb during mg_start(). 1 says the certificate is already set up, so civetweb
// loads none itself; -1 makes the start fail, and the problem is kept for start() to report.
int civetweb_tls(void* ssl_ctx, void* data) {
  auto* state = static_cast<Server::State*>(data);
  std::string problem =
      use_certificate(ssl_ctx, state->options.web.cert_file, state->options.web.key_file);
  if (problem.empty()) return 1;
  std::lock_guard<std::mutex> lock(state->startMutex);
  state->startMessages.push_back(problem);
  return -1;
}

}  // namespace

std::string civetweb_ports(const std::string& listen) {
  // The last colon separates the port, as an IPv6 address has colons of its own. "[::1]" without a
  // port splits into "[:" and "1]", and the bracket then fails the digit check.
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon + 1 == listen.size()) return "";
  std::string host = listen.substr(0, colon), port = listen.substr(colon + 1);
  // The limit of five digits comes before std::stoi, which would throw on a number too large for
  // int.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return "";
  if (std::stoi(port) > 65535) return "";
  if (host.empty()) return port;
  if (host == "localhost") host = "127.0.0.1";
  if (host.front() == '[') {
    // The first character after the opening bracket that cannot be part of an address must be the
    // closing bracket at the very end. A size below 3 means "[]", with nothing inside.
    if (host.back() != ']' || host.size() < 3 ||
        host.find_first_not_of("0123456789abcdefABCDEF:.", 1) != host.size() - 1)
      return "";
    return host + ":" + port;
  }
  unsigned a, b, c, d;
  char rest;
  if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4 || a > 255 ||
      b > 255 || c > 255 || d > 255)
    return "";
  return host + ":" + port;
}

// The time a probe gets: the configured timeout, or the scrape's timeout less the offset if that
// is shorter. With a probe timeout of 30 and an offset of 0.5, a header of "10" gives 9.5 and an
// empty one gives 30.
double probe_seconds(const std::string& header, double probe_timeout, double timeout_offset) {
  double budget = probe_timeout;
  size_t first = header.find_first_not_of(" \t");
  if (first != std::string::npos) {
    std::string text = header.substr(first, header.find_last_not_of(" \t") + 1 - first);
    char* end = nullptr;
    double scrape = std::strtod(text.c_str(), &end);
    // The whole text has to be a number. strtod also accepts "inf" and "nan", so those are
    // excluded, and an unusable header leaves the configured timeout in force.
    if (end != text.c_str() && *end == '\0' && std::isfinite(scrape) && scrape > 0)
      budget = std::min(budget, scrape - timeout_offset);
  }
  // A header of "0.3" with an offset of 0.5 would give -0.2; the floor makes it 0.05, so callers
  // never get a budget of zero or less.
  return std::max(budget, kShortestProbe);
}

Server::Server(ServerOptions options, Logger& logger)
    : state_(std::make_unique<State>(std::move(options), logger)) {}

// civetweb's threads use the state, so they are stopped before it is destroyed. After drain() the
// context is null and there is nothing left to stop.
Server::~Server() {
  if (state_->context != nullptr) mg_stop(state_->context);
}

void Server::start() {
  const ServerOptions& o = state_->options;
  std::string ports = civetweb_ports(o.listen);
  if (ports.empty())
    throw std::runtime_error("--web.listen-address " + o.listen +
                             ": not HOST:PORT, [ADDRESS]:PORT or :PORT");
  unsigned features = 0;
  if (ports.front() == '[') features |= MG_FEATURES_IPV6;
  if (o.web.tls()) features |= MG_FEATURES_TLS;
  // Has to come before mg_init_library(), which looks for the TLS libraries by name.
  if (o.web.tls()) provide_civetweb_tls(o.self);
  mg_init_library(features);
  if (ports.front() == '[' && mg_check_feature(MG_FEATURES_IPV6) == 0)
    throw std::runtime_error("--web.listen-address " + o.listen +
                             ": this build's civetweb has no IPv6");
  if (o.web.tls()) {
    if (mg_check_feature(MG_FEATURES_TLS) == 0)
      throw std::runtime_error("this build's civetweb has no TLS");
    // The suffix marks the port as a TLS one for civetweb. It is added before c_str() is taken
    // below, since changing the string afterwards could leave that pointer dangling.
    ports += "s";
  }
  // A thread a connection, so that each request is served from its
  // arrival; probes beyond --probe.max-concurrent wait in theirs.
  std::string threads = std::to_string(o.max_connections);
  std::string headerMs = std::to_string(static_cast<int>(kHeaderSeconds * 1000));
  // Holds bare pointers into ports, threads and headerMs, so those strings must live unchanged
  // until mg_start() returns. Names and values alternate, and a null pointer ends the list.
  std::vector<const char*> config = {"listening_ports", ports.c_str(), "num_threads",
                                     threads.c_str(), "enable_keep_alive", "yes",
                                     "request_timeout_ms", headerMs.c_str(),
                                     "keep_alive_timeout_ms", "2000", "connection_queue", "64",
                                     // An answer is one write, but a long one's last
                                     // segment would wait with Nagle's algorithm for the
                                     // client's delayed acknowledgement.
                                     "tcp_nodelay", "1"};
  if (o.web.tls()) config.insert(config.end(), {"ssl_protocol_version", "4"});
  config.push_back(nullptr);
  mg_callbacks callbacks{};
  callbacks.log_message = civetweb_message;
  if (o.web.tls()) callbacks.init_ssl = civetweb_tls;
  // The state is passed as user data, which is how the callbacks find it; they may run before this
  // call returns.
  state_->context = mg_start(&callbacks, state_.get(), config.data());
  state_->started = true;
  if (state_->context == nullptr) {
    std::lock_guard<std::mutex> lock(state_->startMutex);
    std::string why;
    // The first bind error gives the clearest reason. Failing that, the next loop takes the first
    // message that is not civetweb's general one about server ports.
    for (const std::string& m : state_->startMessages)
      if (why.empty()) why = bind_reason(m);
    for (const std::string& m : state_->startMessages)
      if (why.empty() && m.find("Failed to setup server ports") == std::string::npos) why = m;
    throw std::runtime_error("cannot listen on " + o.listen + (why.empty() ? "" : ": " + why));
  }
  State* s = state_.get();
  s->routes = {{s, &State::probe, "GET"},
               {s, &State::probe_log, "GET"},
               {s, &State::own_metrics, "GET"},
               {s, &State::reload_request, "POST"},
               {s, &State::landing, "GET"}};
  // In the same order as the routes above, matched by index. The closing $ ties a pattern to the
  // end of the path; without it "/" would match every request.
  const char* uris[] = {"/probe$", "/probe/log$", "/metrics$", "/-/reload$", "/$"};
  for (size_t i = 0; i < s->routes.size(); ++i)
    mg_set_request_handler(s->context, uris[i], handle, &s->routes[i]);
}

// The port is asked of civetweb instead of read from the option, so a listen port of 0 gives the
// one the system chose. An empty host is shown as 0.0.0.0. Call it while the server runs.
std::string Server::address() const {
  mg_server_port ports[4];
  int n = mg_get_server_ports(state_->context, 4, ports);
  std::string listen = state_->options.listen;
  std::string host = listen.substr(0, listen.rfind(':'));
  if (host.empty()) host = "0.0.0.0";
  if (host == "localhost") host = "127.0.0.1";
  return host + ":" + std::to_string(n > 0 ? ports[0].port : 0);
}

std::string Server::reload() { return state_->reload(); }

// The order matters: no new connections first, then no new probes on the open ones, then the wait,
// then the stop. Returns at once if the server was never started or is already drained.
void Server::drain() {
  State& s = *state_;
  if (s.context == nullptr) return;
  mg_server_port ports[4];
  int n = mg_get_server_ports(s.context, 4, ports);
  for (int i = 0; i < n; ++i) stop_listening(ports[i].port);
  s.draining = true;
  // A probe ends by its deadline; its answer may take a header's time
  // more to a slow reader.
  auto bound = std::chrono::duration<double>(s.options.probe_timeout + kHeaderSeconds + 1);
  {
    std::unique_lock<std::mutex> lock(s.activeMutex);
    // Ends early once no request is in a handler. The bound keeps a stuck client from holding up
    // the exit: with a probe timeout of 30 s the wait is at most 31 s plus kHeaderSeconds.
    s.idle.wait_for(lock, bound, [&] { return s.active == 0; });
  }
  mg_stop(s.context);
  // Keeps the destructor and a second drain() from stopping the same context again.
  s.context = nullptr;
}

}  // namespace exporter
