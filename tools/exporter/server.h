// The exporter's HTTP side: /probe?target=HOST[&module=NAME], /metrics
// and a landing page, served by civetweb.
#pragma once

#include <memory>
#include <string>

#include "modules.h"

namespace exporter {

struct ServerOptions {
  std::string listen = "127.0.0.1:9786";  // --web.listen-address
  double probe_timeout = 10;              // seconds, the most a probe takes
  double timeout_offset = 0.5;            // seconds kept from the scrape's timeout
  int max_concurrent = 64;                // probes at once
  Modules modules;
};

// The civetweb form of a listen address (HOST:PORT, [IPV6]:PORT or :PORT),
// or "" when it is none of them.
std::string civetweb_ports(const std::string& listen);

// The probe's time: the scrape's timeout (its header's text, "" when the
// scrape sent none) less the offset, never above the flag.
double probe_seconds(const std::string& header, double probe_timeout, double timeout_offset);

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts serving; throws std::runtime_error when it cannot listen.
  void start();
  // The address it listens on, as HOST:PORT.
  std::string address() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace exporter
