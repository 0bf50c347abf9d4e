// The exporter's HTTP side, served by civetweb: /probe?target=HOST
// [&module=NAME][&debug=true], /metrics, POST /-/reload, the page of
// recent probes at / and each one's log at /probe/log?id=N.
#pragma once

#include <memory>
#include <string>

#include "log.h"
#include "modules.h"
#include "webconfig.h"

namespace exporter {

struct ServerOptions {
  std::string listen = "127.0.0.1:9786";  // --web.listen-address
  double probe_timeout = 10;              // seconds, the most a probe takes
  double timeout_offset = 0.5;            // seconds kept from the scrape's timeout
  int max_concurrent = 64;                // probes at once
  int max_connections = 512;              // connections served at once
  int history = 100;                      // probes the page keeps
  std::string config_file;                // "": the built-in modules
  std::string web_config_file;            // "": plain HTTP, no users
  Modules modules;
  WebConfig web;
  std::string self;  // this program: the TLS stand-ins lie beside it
};

// Seconds a client has to send a request's header.
constexpr double kHeaderSeconds = 5;

// The civetweb form of a listen address (HOST:PORT, [IPV6]:PORT or :PORT),
// or "" when it is none of them.
std::string civetweb_ports(const std::string& listen);

// The probe's time: the scrape's timeout (its header's text, "" when the
// scrape sent none) less the offset, never above the flag.
double probe_seconds(const std::string& header, double probe_timeout, double timeout_offset);

class Server {
 public:
  Server(ServerOptions options, Logger& logger);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts serving; throws std::runtime_error saying why it cannot listen.
  void start();
  // The address it listens on, as HOST:PORT.
  std::string address() const;
  // Reads the modules file and the web configuration's users again; keeps
  // the ones in use when either fails. "" or why it failed.
  std::string reload();
  // Stops accepting, answers the requests in flight (probes within their
  // time), then stops.
  void drain();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace exporter
