// talvane-exporter: a multi-target Prometheus exporter. Prometheus names a
// task server's host in each scrape of /probe; the exporter asks that host
// and answers with what it found.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "modules.h"
#include "probe.h"
#include "server.h"

#ifndef TALVANE_ADMIN_VERSION
#define TALVANE_ADMIN_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  exporter::ServerOptions options;
  std::string configFile;
  CLI::App app{
      "talvane-exporter: a Prometheus exporter for task servers.\n"
      "GET /probe?target=HOST[&module=NAME] asks HOST; GET /metrics is the "
      "exporter's own.",
      "talvane-exporter"};
  app.set_version_flag("--version", "talvane-exporter " TALVANE_ADMIN_VERSION);
  app.add_option("--web.listen-address", options.listen,
                 "HOST:PORT, [ADDRESS]:PORT or :PORT (every address) to listen on")
      ->capture_default_str();
  app.add_option("--config.file", configFile,
                 "the modules file (YAML); without it: default, status and full");
  app.add_option("--probe.timeout", options.probe_timeout,
                 "seconds a probe may take at most, also when the scrape names no timeout")
      ->check(CLI::Range(0.05, 3600.0))
      ->capture_default_str();
  app.add_option("--timeout-offset", options.timeout_offset,
                 "seconds kept from the scrape's timeout (X-Prometheus-Scrape-Timeout-Seconds)")
      ->check(CLI::Range(0.0, 60.0))
      ->capture_default_str();
  app.add_option("--probe.max-concurrent", options.max_concurrent,
                 "probes at once; beyond it a probe waits for a place within its time, else "
                 "its scrape gets 503")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  if (exporter::civetweb_ports(options.listen).empty()) {
    std::fprintf(stderr,
                 "talvane-exporter: --web.listen-address %s: not HOST:PORT, [ADDRESS]:PORT or "
                 ":PORT\n",
                 options.listen.c_str());
    return 2;
  }
  try {
    options.modules =
        configFile.empty() ? exporter::builtin_modules() : exporter::load_modules(configFile);
  } catch (const exporter::ConfigError& e) {
    std::fprintf(stderr, "talvane-exporter: %s\n", e.what());
    return 2;
  }

  // SIGINT and SIGTERM are taken by sigwait below, in no other thread.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  exporter::Server server(options);
  try {
    server.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvane-exporter: %s\n", e.what());
    return 1;
  }
  std::printf("talvane-exporter: listening on %s\n", server.address().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stops, &signal);
  return 0;
}
