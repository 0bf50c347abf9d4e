// talvane-exporter: a multi-target Prometheus exporter. Prometheus names a
// task server's host in each scrape of /probe; the exporter asks that host
// and answers with what it found.
#include <malloc.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/suggest.h"
#include "log.h"
#include "modules.h"
#include "probe.h"
#include "server.h"

#ifndef TALVANE_ADMIN_VERSION
// Must be a string literal, because the --version text joins it to the program's name at compile
// time.
#define TALVANE_ADMIN_VERSION "0.0.0"
#endif

namespace {

// Asks the kernel for the running binary's path, which holds even when argv[0] is a bare name
// found through PATH; argv[0] serves only when the link cannot be read.
std::string this_program(const char* argv0) {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return argv0;
  // readlink does not terminate what it writes, which is why the call above keeps one byte back.
  path[n] = '\0';
  return path;
}

// The usage error for the first unexpected argument: an unknown flag is
// named as typed, with the nearest known one.
int unexpected(const CLI::App& app, const std::vector<std::string>& extras) {
  std::string typed;
  for (const std::string& e : extras)
    if (e.size() > 1 && e[0] == '-') {
      // Cut at the equals sign so that only the flag is compared and shown: "--log.levle=info"
      // becomes "--log.levle". A lone "-" is not taken for a flag.
      typed = e.substr(0, e.find('='));
      break;
    }
  if (typed.empty()) {
    std::fprintf(stderr, "talvane-exporter: unexpected argument \"%s\"; it takes flags only\n",
                 extras.empty() ? "" : extras.front().c_str());
    return 2;
  }
  std::vector<std::string> names;
  // CLI11 returns long names without their dashes, so the hint puts "--" back in front.
  for (const CLI::Option* o : app.get_options())
    for (const std::string& name : o->get_lnames()) names.push_back(name);
  const std::string best = common::closest(typed, names);
  const std::string hint = best.empty() ? "" : "; did you mean --" + best + "?";
  std::fprintf(stderr,
               "talvane-exporter: unknown flag %s%s\nRun talvane-exporter --help for the flags.\n",
               typed.c_str(), hint.c_str());
  return 2;
}

}  // namespace

// Parses the flags, loads the configuration, blocks the signals, starts the server and then waits
// for signals until told to stop. Exit status 2 means bad usage or configuration, 1 a server that
// could not start, and 0 a normal stop, a passed check, --help or --version.
int main(int argc, char** argv) {
  // A thread serves each connection (up to --web.max-connections), and
  // glibc would give many of them an allocator arena of its own, whose
  // freed pieces it keeps: a few arenas keep the resident memory flat over
  // many probes. An operator's MALLOC_ARENA_MAX stands.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, 4);

  exporter::ServerOptions options;
  // Bound as text and turned into enums after parsing.
  std::string levelText = "info", formatText = "logfmt";
  bool checkOnly = false;
  CLI::App app{
      "talvane-exporter: a Prometheus exporter for task servers.\n"
      "GET /probe?target=HOST[&module=NAME][&debug=true] asks HOST; GET /metrics is the "
      "exporter's own; / lists the recent probes.",
      "talvane-exporter"};
  app.set_version_flag("--version", "talvane-exporter " TALVANE_ADMIN_VERSION);
  // capture_default_str takes the variable's value at this moment, so the defaults shown by --help
  // are those already in `options`.
  app.add_option("--web.listen-address", options.listen,
                 "HOST:PORT, [ADDRESS]:PORT or :PORT (every address) to listen on")
      ->capture_default_str();
  app.add_option("--web.config.file", options.web_config_file,
                 "TLS and basic authentication (YAML: tls_server_config, basic_auth_users)");
  app.add_option("--web.max-connections", options.max_connections,
                 "connections served at once, each from its arrival; beyond them new ones wait")
      ->check(CLI::Range(16, 4096))
      ->capture_default_str();
  app.add_option("--config.file", options.config_file,
                 "the modules file (YAML); without it: default, status and full");
  app.add_flag("--config.check", checkOnly,
               "checks the modules file and the web configuration, then exits");
  // Range checks run while parsing: 0.01 here ends the program with status 2 before any file is
  // read.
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
  app.add_option("--history.limit", options.history, "recent probes that the page keeps")
      ->check(CLI::Range(0, 10000))
      ->capture_default_str();
  app.add_option("--log.level", levelText, "debug, info, warn or error")
      ->check(CLI::IsMember({"debug", "info", "warn", "error"}))
      ->capture_default_str();
  app.add_option("--log.format", formatText, "logfmt or json")
      ->check(CLI::IsMember({"logfmt", "json"}))
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError&) {
    // ExtrasError is a kind of ParseError, so it must be caught first, or the hint for a mistyped
    // flag would never be given.
    return unexpected(app, app.remaining());
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the error. It returns 0 for the first two; CLI11's
    // various error codes all become 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  exporter::Level level = exporter::Level::kInfo;
  exporter::LogFormat format = exporter::LogFormat::kLogfmt;
  // The results can be ignored, because IsMember has already limited both texts to words these
  // functions accept.
  exporter::parse_level(levelText, &level);
  exporter::parse_format(formatText, &format);
  exporter::Logger logger(level, format);

  // An empty result marks an address that cannot be used. Tested ahead of the files, so
  // --config.check reports it too.
  if (exporter::civetweb_ports(options.listen).empty()) {
    std::fprintf(stderr,
                 "talvane-exporter: --web.listen-address %s: not HOST:PORT, [ADDRESS]:PORT or "
                 ":PORT\n",
                 options.listen.c_str());
    return 2;
  }
  try {
    // Both files are loaded before anything listens, and either one's ConfigError ends the program
    // with a message that names the file.
    options.modules = options.config_file.empty() ? exporter::builtin_modules()
                                                  : exporter::load_modules(options.config_file);
    if (!options.web_config_file.empty())
      options.web = exporter::load_web_config(options.web_config_file);
  } catch (const exporter::ConfigError& e) {
    std::fprintf(stderr, "talvane-exporter: %s\n", e.what());
    return 2;
  }
  // Reached only when every configuration file named has loaded; it returns before a server
  // exists, so a check can run beside a live exporter.
  if (checkOnly) {
    std::printf("talvane-exporter: the configuration is valid: %zu modules%s%s\n",
                options.modules.size(), options.web.tls() ? ", TLS" : "",
                options.web.users.empty() ? "" : ", basic authentication");
    return 0;
  }
  // Has to be filled in before the Server is constructed from `options`.
  options.self = this_program(argv[0]);

  // SIGINT, SIGTERM and SIGHUP are taken by sigwait below, in no other
  // thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Must precede server.start(): threads inherit the mask of their creator. In a thread with
  // SIGHUP unblocked, the signal's default action would end the whole process instead of causing a
  // reload.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a connection the client has closed then fails with an error instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  // A Logger holds a mutex and cannot be copied, so the server works with this one; declared
  // earlier, the logger is destroyed after the server.
  exporter::Server server(options, logger);
  try {
    server.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvane-exporter: %s\n", e.what());
    return 1;
  }
  std::printf("talvane-exporter: listening on %s\n", server.address().c_str());
  // Standard output is buffered when it goes to a pipe or a file; without the flush, whoever waits
  // for this line might not see it until exit.
  std::fflush(stdout);
  logger.log(exporter::Level::kInfo, "listening",
             {{"address", server.address()},
              {"tls", options.web.tls() ? "true" : "false"},
              {"version", TALVANE_ADMIN_VERSION}});
  // Reloads run in this thread, one at a time. A SIGHUP that arrives during one stays pending and
  // causes another, but several merge into one, since ordinary signals do not queue.
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal != SIGHUP) break;
    server.reload();
  }
  logger.log(exporter::Level::kInfo, "stopping: answering the requests in flight");
  // Called before main returns, so that requests in flight get their answers before the server and
  // the logger are destroyed.
  server.drain();
  logger.log(exporter::Level::kInfo, "stopped");
  return 0;
}
