#include "fleet_command.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "call.h"
#include "color.h"
#include "diagnose.h"
#include "entry_input.h"
#include "main.h"
#include "output.h"
#include "talvane_admin.h"

#ifdef TALVANE_FLEET
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "confirm.h"
#include "progress.h"
#include "servers.h"
#include "summary.h"
#include "talvane_engine.h"
#endif

namespace console {

#ifndef TALVANE_FLEET

int run_on_fleet(const Options&, const Command&, const Args&) {
  return usage_error(
      "--servers runs each server's part into buffers of its own, which this build "
      "does not have");
}

#else

namespace {

// One server's outcome as the coordinator saw it.
struct Row {
  std::string server;
  fleet::Outcome outcome;
  std::string detail;          // why it was not reached, when the console found out
  bool usage = false;          // the command refused its arguments (exit status 2)
  // Starts as an object so that a server without a result can still be walked with items(), giving
  // no members.
  Json data = Json::object();  // the command's own members
};

// Made to be appended to a message: the result brings its own ": ", and is empty when the text is
// empty or begins with a line break.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? "" : ": " + line;
}

// %g drops trailing zeros, so 30.0 reads "30" and 2.5 reads "2.5".
std::string seconds_text(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

const char* sent_text(bool sent) {
  return sent ? "the request was sent; it may still be carried out" : "nothing was sent";
}

// What one server's part left: the command's exit status, its standard
// output (JSON) and standard error, and the engine's word on it.
struct Part {
  int status = 0;
  std::string output;
  std::string errors;
  Json doc;  // the output parsed (discarded when it is no JSON)
  int32_t outcome = TALVANE_ENGINE_NOT_STARTED;
  bool sent = false;
  double seconds = 0;
};

Row row_of(const std::string& server, const Part& r, double timeout, bool interrupted) {
  using fleet::Kind;
  Row row;
  row.server = server;
  fleet::Outcome& o = row.outcome;
  o.sent = r.sent;
  std::string bound = timeout > 0 ? "within " + seconds_text(timeout) + " s (--timeout)"
                                  : "within the library's bound of the call";
  switch (r.outcome) {
    case TALVANE_ENGINE_NOT_STARTED:
      o.kind = Kind::kNotStarted;
      o.message =
          std::string(interrupted ? "interrupted" : "not done") + " before anything was sent";
      return row;
    case TALVANE_ENGINE_UNKNOWN:
      o.kind = Kind::kUnknown;
      o.message = interrupted
                      ? "interrupted after the request was sent; its outcome is unknown"
                      : "no answer " + bound + "; the request was sent; its outcome is unknown";
      return row;
    case TALVANE_ENGINE_TIMEOUT:
      o.kind = Kind::kTimedOut;
      o.message = "no answer " + bound + "; " + sent_text(r.sent);
      return row;
    default:
      break;
  }
  const Json& out = r.doc;
  row.usage = r.status == 2;
  if (row.usage && !out.is_object()) {
    const std::string prefix = "talvane-admin: ";
    std::string line = r.errors.substr(0, r.errors.find('\n'));
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    o.kind = Kind::kNoResult;
    o.message = line;
    return row;
  }
  if (!out.is_object() || !out.contains("code") || !out["code"].is_number_integer()) {
    o.kind = Kind::kNoResult;
    o.message = "the server's part gave no result (exit status " + std::to_string(r.status) + ")" +
                first_line(r.errors);
    return row;
  }
  // The library's codes are 0 and below; above 0 is the console's own
  // exit status (a file it could not read, an output it could not write).
  int32_t code = out["code"].get<int32_t>();
  o.kind = code == 0 ? Kind::kOk : code < 0 ? Kind::kFailed : Kind::kNoResult;
  o.code = code;
  if (out.contains("message") && out["message"].is_string())
    o.message = out["message"].get<std::string>();
  for (const auto& member : out.items()) {
    const std::string& key = member.key();
    if (key == "code" || key == "message") continue;
    if (key == "diagnosis" && member.value().is_object()) {
      const Json& why = member.value();
      if (why.contains("found") && why["found"].is_string())
        row.detail = why["found"].get<std::string>();
    }
    row.data[key] = member.value();
  }
  return row;
}

// Members that describe the call rather than the server's data, repeat
// the SERVER column, or hold bytes the table shows as text: left out of
// the table (the JSON has them).
bool bookkeeping(const std::string& key) {
  static const char* const kept_out[] = {"diagnosis", "usage",      "server",    "raw",
                                         "complete",  "roomNeeded", "sizeNeeded"};
  for (const char* k : kept_out)
    if (key == k) return true;
  // The length test keeps a member named just "Hex"; only names with something before the suffix
  // are dropped.
  return key.size() > 3 && key.compare(key.size() - 3, 3, "Hex") == 0;
}

// "statusBits1To2" -> "STATUS_BITS1_TO2".
std::string heading_of(const std::string& key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (i > 0 && std::isupper(static_cast<unsigned char>(c)) != 0) out += '_';
    out += c == '.' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// Strings are shown without JSON quotes, null as an empty cell, and an array as its cells joined
// by commas, so [1,2] reads "1,2". Numbers and booleans keep their JSON spelling.
std::string cell_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_array()) {
    std::string out;
    for (const Json& e : v) out += (out.empty() ? "" : ",") + cell_of(e);
    return out;
  }
  return v.dump();
}

// Looks at the first element only. An array of plain values such as [1,2] is no list and fits one
// cell; an empty array is none either.
bool is_list(const Json& v) {
  return v.is_array() && !v.empty() && (v.front().is_object() || v.front().is_array());
}

// The scalar members of `object`, nested objects as "a.b".
void flatten(const Json& object, const std::string& prefix,
             std::vector<std::pair<std::string, std::string> >* cells) {
  for (const auto& member : object.items()) {
    std::string key = prefix + member.key();
    // The test is on the member's own name, not the dotted key, so bookkeeping members are left
    // out at any depth. Skipping an object here skips all that is inside it.
    if (bookkeeping(member.key())) continue;
    if (member.value().is_object())
      flatten(member.value(), key + ".", cells);
    else if (!is_list(member.value()))
      cells->push_back({key, cell_of(member.value())});
  }
}

// A list entry's cells: an object's members, or an array's as FIELD1...
std::vector<std::pair<std::string, std::string> > entry_cells(const Json& entry) {
  std::vector<std::pair<std::string, std::string> > cells;
  if (entry.is_object()) {
    flatten(entry, "", &cells);
  } else {
    for (size_t i = 0; i < entry.size(); ++i)
      cells.push_back({"field" + std::to_string(i + 1), cell_of(entry[i])});
  }
  return cells;
}

const char* outcome_color(fleet::Kind kind) {
  switch (kind) {
    case fleet::Kind::kOk:
      return kGreen;
    case fleet::Kind::kFailed:
    case fleet::Kind::kNoResult:
      return kRed;
    default:
      return kYellow;  // timed out, unknown, not started
  }
}

// The command's table: the server and its code first, then the command's
// own fields, the message (the longest text) last; a row per server, or
// for a list a row per entry; a list's own counts stay in the JSON.
void print_rows(const std::vector<Row>& rows) {
  std::string listKey;
  for (const Row& r : rows)
    for (const auto& member : r.data.items())
      if (listKey.empty() && is_list(member.value())) listKey = member.key();
  std::vector<std::string> keys;
  std::vector<std::vector<std::pair<std::string, std::string> > > lines;  // cells of each line
  std::vector<const Row*> owner;
  for (const Row& r : rows) {
    std::vector<std::vector<std::pair<std::string, std::string> > > own;
    if (!listKey.empty()) {
      if (r.data.contains(listKey) && r.data[listKey].is_array())
        for (const Json& entry : r.data[listKey]) own.push_back(entry_cells(entry));
    } else if (r.outcome.has_code()) {
      own.emplace_back();
      flatten(r.data, "", &own.back());
    }
    if (own.empty()) own.emplace_back();
    for (auto& cells : own) {
      for (const auto& c : cells)
        if (std::find(keys.begin(), keys.end(), c.first) == keys.end()) keys.push_back(c.first);
      lines.push_back(std::move(cells));
      owner.push_back(&r);
    }
  }
  std::vector<std::string> headings = {"SERVER", "CODE"};
  for (const std::string& k : keys) headings.push_back(heading_of(k));
  headings.push_back("MESSAGE");
  std::vector<std::vector<std::string> > table;
  std::vector<std::vector<const char*> > styles;
  std::vector<bool> numeric(headings.size(), true);
  numeric[0] = numeric.back() = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Row& r = *owner[i];
    std::string message = r.outcome.message;
    if (!r.detail.empty()) message += ": " + r.detail;
    std::vector<std::string> cells = {r.server,
                                      r.outcome.has_code() ? std::to_string(r.outcome.code) : "-"};
    for (size_t k = 0; k < keys.size(); ++k) {
      std::string value;
      for (const auto& c : lines[i])
        if (c.first == keys[k]) value = c.second;
      if (!value.empty() && value.find_first_not_of("-0123456789.") != std::string::npos)
        numeric[2 + k] = false;
      cells.push_back(value);
    }
    cells.push_back(message);
    // The outcome's colour on its code and message: failures red.
    const char* sgr = outcome_color(r.outcome.kind);
    std::vector<const char*> style(cells.size(), nullptr);
    style[1] = style.back() = sgr;
    styles.push_back(std::move(style));
    table.push_back(std::move(cells));
  }
  print_table(headings, numeric, table, &styles);
}

Json summary_json(const std::vector<fleet::Outcome>& outcomes, bool interrupted) {
  fleet::Counts n = fleet::count_outcomes(outcomes);
  Json codes = Json::array();
  for (const fleet::Tally& t : fleet::failures_by_code(outcomes))
    codes.push_back({{"code", t.code}, {"count", t.count}, {"message", t.message}});
  // A braced list of pairs that begin with a string becomes a JSON object, not an array.
  return {{"total", outcomes.size()},
          {"ok", n.ok},
          {"failed", n.failed},
          {"noResult", n.noResult},
          {"timedOut", n.timedOut},
          {"timedOutSent", n.timedOutSent},
          {"unknown", n.unknown},
          {"notStarted", n.notStarted},
          {"notDone", n.unknown + n.notStarted},
          {"codes", codes},
          {"interrupted", interrupted}};
}

// A row of the JSON: the library's code (null when the part gave none),
// the outcome's word, whether the request was sent where the outcome has
// no code, the message, then the command's own members.
Json row_json(const Row& r) {
  Json entry = {{"server", r.server},
                {"code", nullptr},
                {"outcome", fleet::word_of(r.outcome.kind)},
                {"message", r.outcome.message}};
  if (r.outcome.has_code())
    entry["code"] = r.outcome.code;
  else
    entry["sent"] = r.outcome.sent;
  // Copied last, so a command's member with the same name as one set above replaces it.
  for (const auto& member : r.data.items()) entry[member.key()] = member.value();
  return entry;
}

// acl get --csv on many servers: name,value1,value2 with the server
// first, for each server whose list came whole (or with --partial); a
// server left out is said on standard error. Returns false when one was.
bool print_csv(const std::vector<Row>& rows, bool partial) {
  bool all = true;
  std::vector<std::string> columns;
  for (const Row& r : rows)
    if (r.data.contains("entries") && r.data["entries"].is_array())
      for (const Json& e : r.data["entries"])
        for (const auto& m : e.items())
          if (m.key() != "name" && m.key() != "nameHex" && m.key() != "writable" &&
              std::find(columns.begin(), columns.end(), m.key()) == columns.end())
            columns.push_back(m.key());
  std::string heading = "server,name";
  for (const std::string& c : columns) heading += "," + c;
  std::fprintf(console::out(), "%s\n", heading.c_str());
  for (const Row& r : rows) {
    const Json& d = r.data;
    std::string why;
    if (r.outcome.kind != fleet::Kind::kOk)
      why = r.outcome.message;
    else if (d.contains("complete") && d["complete"] == false && !partial)
      why = "the list is partial (--max cut it); --partial writes it";
    if (!why.empty()) {
      std::fprintf(console::err(), "talvane-admin: %s: left out: %s\n", safe(r.server).c_str(),
                   safe(why).c_str());
      all = false;
      continue;
    }
    if (!d.contains("entries") || !d["entries"].is_array()) continue;
    for (const Json& e : d["entries"]) {
      if (e.contains("writable") && e["writable"] == false) {
        std::fprintf(console::err(), "talvane-admin: %s: left out, as no write takes it back: %s\n",
                     safe(r.server).c_str(), safe(cell_of(e["name"])).c_str());
        if (!partial) all = false;
        continue;
      }
      std::string name = e.value("name", "");
      if (e.contains("nameHex") && e["nameHex"].is_string()) {
        const std::string hex = e["nameHex"].get<std::string>();
        name.clear();
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
          name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      }
      std::string line = csv_field(r.server) + "," + csv_field(name);
      for (const std::string& c : columns) line += "," + (e.contains(c) ? cell_of(e[c]) : "");
      std::fwrite(line.data(), 1, line.size(), console::out());
      std::fprintf(console::out(), "\n");
    }
  }
  return all;
}

// The positional words that name input files: "-" would be standard
// input, which the workers do not have.
bool reads_standard_input(const Command& command, const Args& args) {
  // Counts positional parameters only, which keeps it in step with args.positional when options
  // stand between them in the table.
  size_t i = 0;
  for (const Param& p : command.params) {
    if (p.kind != Param::kPositional) continue;
    if (i < args.positional.size() && std::string(p.name) == "FILE" && args.positional[i] == "-")
      return true;
    ++i;
  }
  return false;
}

// ---- the parts, on the engine's threads ----

struct Shared {
  const Command* command;
  const Args* args;
  const Options* each;
  std::vector<Part>* parts;
};

// A memory stream's text, taken and freed.
struct Captured {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* stream = nullptr;
  Captured() : stream(open_memstream(&bytes, &size)) {}
  ~Captured() {
    if (stream != nullptr) std::fclose(stream);
    std::free(bytes);
  }
  std::string take() {
    if (stream != nullptr) std::fclose(stream);
    stream = nullptr;
    std::string text(bytes != nullptr ? bytes : "", size);
    std::free(bytes);
    bytes = nullptr;
    return text;
  }
};

// One server's part on an engine thread: the command run on the context
// the engine lent, its output into buffers of the part's own. Returns the
// code of its result for the engine's outcome.
int32_t TALVANE_ENGINE_CALL run_part(void* user, talvane_engine_context* context,
                                     const char* server, size_t index) {
  auto* shared = static_cast<Shared*>(user);
  Part& part = (*shared->parts)[index];
  try {
    Captured out, err;
    if (out.stream == nullptr || err.stream == nullptr) {
      part.status = 70;
      part.errors = "talvane-admin: out of memory";
      return TALVANE_ADMIN_E_NO_MEMORY;
    }
    Options o = *shared->each;
    o.server = server;
    set_thread_streams(out.stream, err.stream);
    set_thread_engine(context);
    clear_last_diagnosis();
    try {
      part.status = shared->command->run(o, *shared->args);
    } catch (const std::exception& e) {
      std::fprintf(err.stream, "talvane-admin: %s\n", e.what());
      part.status = 70;
    }
    set_thread_streams(nullptr, nullptr);
    set_thread_engine(nullptr);
    clear_last_diagnosis();
    part.output = out.take();
    part.errors = err.take();
    part.doc = Json::parse(part.output, nullptr, false);
    if (part.doc.is_object() && part.doc.contains("code") && part.doc["code"].is_number_integer())
      return part.doc["code"].get<int32_t>();
    return part.status == 0 ? TALVANE_ADMIN_OK : TALVANE_ADMIN_E_SYSTEM;
  } catch (...) {
    set_thread_streams(nullptr, nullptr);
    set_thread_engine(nullptr);
    part.status = 70;
    part.errors = "talvane-admin: out of memory";
    return TALVANE_ADMIN_E_NO_MEMORY;
  }
}

// The running fan-out, for the signal handler: SIGINT and SIGTERM stop it.
std::atomic<talvane_engine_fleet*> running{nullptr};
volatile std::sig_atomic_t caught = 0;

extern "C" void on_stop_signal(int signal) {
  caught = signal;
  talvane_engine_fleet* fleet = running.load();
  if (fleet != nullptr) talvane_engine_fleet_interrupt(fleet);
}

struct Interrupted {
  bool failed = false;  // the fan-out could not start
  int signal = 0;       // what stopped it; 0: it ran to the end
};

// Runs the command for every server on the engine's fan-out, at most
// `parallel` at once, each server's calls bounded by --timeout; progress on
// a terminal. Every server gets its Part, also when a signal stops the run.
Interrupted run_parts(const std::vector<std::string>& servers, size_t parallel,
                      const Options& options, const Options& each, const Command& command,
                      const Args& args, std::vector<Part>* parts) {
  Interrupted result;
  // Each thread holds a connection at a time (and a resolver's socket
  // perhaps): the soft descriptor limit is raised to hold them, as far as
  // the hard limit lets it.
  rlimit files{};
  const rlim_t wanted = static_cast<rlim_t>(parallel) * 2 + 64;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted) {
    files.rlim_cur =
        files.rlim_max == RLIM_INFINITY || files.rlim_max > wanted ? wanted : files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  Shared shared{&command, &args, &each, parts};
  std::vector<const char*> names;
  names.reserve(servers.size());
  for (const std::string& s : servers) names.push_back(s.c_str());
  const double ms = options.timeout * 1000;
  const int32_t serverMs = options.timeout > 0 ? static_cast<int32_t>(ms < 1 ? 1 : ms) : 0;
  fleet::ProgressBar bar(servers.size(), fleet::progress_wanted(options.json, options.quiet));
  std::fflush(console::out());
  caught = 0;
  struct sigaction stop {
  }, oldInt{}, oldTerm{};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, &oldInt);
  sigaction(SIGTERM, &stop, &oldTerm);
  talvane_engine_fleet* fleet = talvane_engine_fleet_start(
      names.data(), names.size(), static_cast<int32_t>(parallel), serverMs, 0,
      static_cast<uint16_t>(call_settings(options).pmapPort), run_part, &shared);
  if (fleet == nullptr) {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    result.failed = true;
    return result;
  }
  running.store(fleet);
  if (caught != 0) talvane_engine_fleet_interrupt(fleet);  // came before the store
  for (;;) {
    size_t index = 0;
    int32_t outcome = 0, code = 0, sent = 0, writeSent = 0;
    double seconds = 0;
    const int32_t got =
        talvane_engine_fleet_next(fleet, 100, &index, &outcome, &code, &sent, &writeSent, &seconds);
    if (got < 0) break;
    if (got > 0) {
      Part& p = (*parts)[index];
      p.outcome = outcome;
      p.sent = sent != 0;
      p.seconds = seconds;
      const bool ok = outcome == TALVANE_ENGINE_OK && p.status == 0;
      bar.count(!ok);
    }
    bar.draw();
  }
  running.store(nullptr);
  talvane_engine_fleet_free(fleet);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  bar.clear();
  result.signal = caught;
  return result;
}

}  // namespace

int run_on_fleet(const Options& options, const Command& command, const Args& args) {
  if (options.servers == "-" && ::isatty(STDIN_FILENO) == 1)
    std::fputs(
        "talvane-admin: reading server names from standard input, one a line; "
        "end the list with Ctrl-D\n",
        console::err());
  fleet::ServerList list;
  std::string error;
  if (!fleet::parse_servers(options.servers, read_input, &list, &error)) return usage_error(error);
  const std::vector<std::string>& servers = list.servers;
  for (const std::string& d : list.dropped)
    std::fprintf(console::err(), "talvane-admin: %s: run once\n", safe(d).c_str());
  if (reads_standard_input(command, args))
    return usage_error("with --servers the entries come from a FILE, not standard input");
  if (args.value("--output") != nullptr)
    return usage_error("--output writes one server's bytes; it does not go with --servers");
  if (command.changes) {
    std::string words = std::string("talvane-admin ") + command.words;
    switch (fleet::confirm_change(words, servers.size(), options.yes, fleet::can_ask(), std::cin,
                                  std::cerr)) {
      case fleet::Consent::kGiven:
        break;
      case fleet::Consent::kDeclined:
        return fail(options, "not confirmed; nothing was sent", 1);
      case fleet::Consent::kNeedsYes:
        return usage_error(std::string(command.words) + " changes " +
                           std::to_string(servers.size()) +
                           " servers: give --yes to go on without a terminal to confirm on");
    }
  }

  Options each = options;
  each.json = true;  // each server's part is read back as JSON
  each.quiet = true;
  each.timeout = 0;  // the engine ends a server's calls at --timeout
  size_t parallel = options.parallel != 0
                        ? options.parallel
                        : static_cast<size_t>(talvane_engine_fleet_parallel_default());
  const auto most = static_cast<size_t>(talvane_engine_fleet_parallel_most());
  if (parallel > most) {
    std::fprintf(console::err(),
                 "talvane-admin: --parallel %zu: more than %zu threads cost more than their "
                 "waiting side by side wins; %zu at once\n",
                 parallel, most, most);
    parallel = most;
  }
  std::vector<Part> parts(servers.size());
  const Interrupted run = run_parts(servers, parallel, options, each, command, args, &parts);
  if (run.failed) return fail(options, "cannot start the fleet's threads: out of memory", 1);
  const bool interrupted = run.signal != 0;

  std::vector<Row> rows;
  std::vector<fleet::Outcome> outcomes;
  bool usage = !interrupted;
  for (size_t i = 0; i < parts.size(); ++i) {
    rows.push_back(row_of(servers[i], parts[i], options.timeout, interrupted));
    outcomes.push_back(rows.back().outcome);
    usage = usage && rows.back().usage;
  }
  // Arguments the command itself refuses are refused alike on every
  // server: one usage error, not a table of them.
  if (usage) return usage_error(rows.front().outcome.message);
  std::string line = fleet::summary_line(outcomes);
  if (interrupted) line += " (interrupted)";
  // Interrupted: the rows that ended are out first, and the status says
  // the signal as a shell reports a command it ended (130 for Ctrl-C).
  int status = interrupted ? 128 + run.signal : fleet::fleet_status(outcomes);
  if (options.json) {
    Json out = {{"code", status}, {"message", line}};
    Json rows_json = Json::array();
    for (const Row& r : rows) rows_json.push_back(row_json(r));
    out["servers"] = std::move(rows_json);
    out["summary"] = summary_json(outcomes, interrupted);
    out["summary"]["parallel"] = parallel;
    if (!list.dropped.empty()) out["dropped"] = list.dropped;
    std::fprintf(console::out(), "%s\n",
                 out.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
  } else if (args.has("--csv")) {
    if (!print_csv(rows, args.has("--partial")) && status == 0) status = 1;
  } else {
    print_rows(rows);
  }
  bool written = stdout_written();
  if (!options.json) std::fprintf(console::err(), "%s\n", safe(line).c_str());
  return written || interrupted ? status : 1;
}

#endif

}  // namespace console
