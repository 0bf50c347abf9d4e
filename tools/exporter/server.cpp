#include "server.h"

#include <civetweb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "exposition.h"
#include "probe.h"

namespace exporter {
namespace {

constexpr double kShortestProbe = 0.05;  // seconds, however little the scrape leaves
const char kTextFormat[] = "text/plain; version=0.0.4; charset=utf-8";

// Places for probes at once; a probe waits for one until its deadline.
class Places {
 public:
  explicit Places(int count) : free_(count) {}
  bool take(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!freed_.wait_until(lock, deadline, [&] { return free_ > 0; })) return false;
    --free_;
    return true;
  }
  void give_back() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++free_;
    }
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

int send(mg_connection* conn, int status, const char* type, const std::string& body) {
  mg_response_header_start(conn, status);
  mg_response_header_add(conn, "Content-Type", type, -1);
  mg_response_header_add(conn, "Content-Length", std::to_string(body.size()).c_str(), -1);
  mg_response_header_send(conn);
  mg_write(conn, body.data(), body.size());
  return status;
}

int send_text(mg_connection* conn, int status, const std::string& message) {
  return send(conn, status, "text/plain; charset=utf-8", message + "\n");
}

// A query parameter: true and its decoded value when present.
bool parameter(const mg_request_info* info, const char* name, std::string* value) {
  if (info->query_string == nullptr) return false;
  const char* q = info->query_string;
  size_t length = std::strlen(q);
  std::vector<char> buffer(length + 1);
  int n = mg_get_var(q, length, name, buffer.data(), buffer.size());
  if (n < 0) return false;
  value->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

}  // namespace

struct Server::State {
  ServerOptions options;
  Places places;
  OwnMetrics metrics;
  mg_context* context = nullptr;

  explicit State(ServerOptions o) : options(std::move(o)), places(options.max_concurrent) {}

  // A probe that holds a place, given back however the probe ends.
  struct InFlight {
    explicit InFlight(State& s) : state(s) { state.metrics.in_flight(1); }
    ~InFlight() {
      state.metrics.in_flight(-1);
      state.places.give_back();
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    State& state;
  };

  int probe(mg_connection* conn) {
    Clock::time_point start = Clock::now();
    const mg_request_info* info = mg_get_request_info(conn);
    std::string target, moduleName = kDefaultModule;
    if (!parameter(info, "target", &target) || target.empty())
      return send_text(conn, 400, "the target parameter is missing");
    if (!valid_target(target))
      return send_text(conn, 400, "the target is not a host name or an address");
    parameter(info, "module", &moduleName);
    auto found = options.modules.find(moduleName);
    if (found == options.modules.end())
      return send_text(conn, 400, "unknown module \"" + moduleName + "\"");
    const char* header = mg_get_header(conn, "X-Prometheus-Scrape-Timeout-Seconds");
    double budget = probe_seconds(header != nullptr ? header : "", options.probe_timeout,
                                  options.timeout_offset);
    auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget));

    metrics.waiting(1);
    bool placed = places.take(deadline);
    metrics.waiting(-1);
    if (!placed) {
      metrics.ended(Outcome::kOverLimit, seconds_since(start));
      return send_text(
          conn, 503,
          "no place for the probe within its time: " + std::to_string(options.max_concurrent) +
              " probes in flight (--probe.max-concurrent)");
    }
    ProbeResult result;
    {
      InFlight running(*this);
      result = run_probe(target, found->second, deadline);
    }
    double took = seconds_since(start);
    metrics.ended(outcome_of(result), took);
    if (result.outcome == ProbeResult::kError) {
      std::fprintf(stderr, "talvane-exporter: probe of %s: %s\n", target.c_str(),
                   result.error.c_str());
      return send_text(conn, 500, result.error);
    }
    return send(conn, 200, kTextFormat, probe_text(result, took));
  }

  int own_metrics(mg_connection* conn) { return send(conn, 200, kTextFormat, metrics.text()); }

  int landing(mg_connection* conn) {
    return send(conn, 200, "text/html; charset=utf-8",
                "<html><head><title>talvane-exporter</title></head><body>\n"
                "<h1>talvane-exporter</h1>\n"
                "<p><a href=\"/probe?target=127.0.0.1\">/probe?target=127.0.0.1</a> asks one "
                "task server; <a href=\"/metrics\">/metrics</a> is the exporter's own.</p>\n"
                "</body></html>\n");
  }
};

namespace {

template <int (Server::State::*Handler)(mg_connection*)>
int handle(mg_connection* conn, void* data) {
  auto* state = static_cast<Server::State*>(data);
  const mg_request_info* info = mg_get_request_info(conn);
  if (std::strcmp(info->request_method, "GET") != 0)
    return send_text(conn, 405, "only GET is served");
  try {
    return (state->*Handler)(conn);
  } catch (const std::exception& e) {
    return send_text(conn, 500, e.what());
  }
}

}  // namespace

std::string civetweb_ports(const std::string& listen) {
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon + 1 == listen.size()) return "";
  std::string host = listen.substr(0, colon), port = listen.substr(colon + 1);
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return "";
  if (std::stoi(port) > 65535) return "";
  if (host.empty()) return port;
  if (host == "localhost") host = "127.0.0.1";
  if (host.front() == '[') {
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

double probe_seconds(const std::string& header, double probe_timeout, double timeout_offset) {
  double budget = probe_timeout;
  if (!header.empty()) {
    char* end = nullptr;
    double scrape = std::strtod(header.c_str(), &end);
    if (end != header.c_str() && *end == '\0' && std::isfinite(scrape) && scrape > 0)
      budget = std::min(budget, scrape - timeout_offset);
  }
  return std::max(budget, kShortestProbe);
}

Server::Server(ServerOptions options) : state_(std::make_unique<State>(std::move(options))) {}

Server::~Server() {
  if (state_->context != nullptr) mg_stop(state_->context);
}

void Server::start() {
  std::string ports = civetweb_ports(state_->options.listen);
  if (ports.empty())
    throw std::runtime_error("--web.listen-address " + state_->options.listen +
                             ": not HOST:PORT, [ADDRESS]:PORT or :PORT");
  mg_init_library(MG_FEATURES_IPV6);
  if (ports.front() == '[' && mg_check_feature(MG_FEATURES_IPV6) == 0)
    throw std::runtime_error("--web.listen-address " + state_->options.listen +
                             ": this build's civetweb has no IPv6");
  // Waiting probes hold a thread each: room for as many again, and for
  // /metrics while every place is taken.
  std::string threads = std::to_string(2 * state_->options.max_concurrent + 8);
  // An answer's header and body go out in two writes: with Nagle's
  // algorithm a kept-alive connection's body waits for the client's
  // delayed acknowledgement (40 ms), hence tcp_nodelay.
  const char* config[] = {"listening_ports",
                          ports.c_str(),
                          "num_threads",
                          threads.c_str(),
                          "enable_keep_alive",
                          "yes",
                          "request_timeout_ms",
                          "30000",
                          "tcp_nodelay",
                          "1",
                          nullptr};
  mg_callbacks callbacks{};
  state_->context = mg_start(&callbacks, state_.get(), config);
  if (state_->context == nullptr)
    throw std::runtime_error("cannot listen on " + state_->options.listen);
  mg_set_request_handler(state_->context, "/probe$", handle<&State::probe>, state_.get());
  mg_set_request_handler(state_->context, "/metrics$", handle<&State::own_metrics>, state_.get());
  mg_set_request_handler(state_->context, "/$", handle<&State::landing>, state_.get());
}

std::string Server::address() const {
  mg_server_port ports[4];
  int n = mg_get_server_ports(state_->context, 4, ports);
  std::string listen = state_->options.listen;
  std::string host = listen.substr(0, listen.rfind(':'));
  if (host.empty()) host = "0.0.0.0";
  if (host == "localhost") host = "127.0.0.1";
  return host + ":" + std::to_string(n > 0 ? ports[0].port : 0);
}

}  // namespace exporter
