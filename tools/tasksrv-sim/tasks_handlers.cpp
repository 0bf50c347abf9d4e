// Tasks and subsystems: the registered task list, the running tasks and
// the subsystem list, which procedures 8 to 14 and 21 to 24 read and change.
//
// A texts' meaning, as this simulator gives it: a definition's third text
// is its start mode ("disabled" keeps the task from starting; anything
// else, such as "auto" or "manual", lets it start), its fourth its kind
// ("external" marks an external task), the last three are kept and shown
// as they came. Texts are taken up to their first NUL.
//
// Packed lists (procedures 11 and 12), this simulator's own byte format:
// one entry after another, each ended by a NUL byte, its fields separated
// by a TAB byte, no header and no padding.
//   task list:      name, state, command line, the five further texts
//                   state: "running", "unmapping" (running and asked to
//                   unmap), "stopped" or "disabled"
//   subsystem list: name, state ("running" or "stopped")
// A request whose bufferSize is absent or smaller than the packed list
// gets -134 with the list's size in dataSize and no bytes. With
// --oversize, a list goes back one byte longer than bufferSize (padded
// with NULs), whatever its own size.
//
// Behaviour:
//   8  StopExternalTasks: stops every running external task.
//   9  ProgramsUnmap: asks every running task to unmap.
//   10 StopSubSystem: -132 for an unknown subsystem; stopping a stopped
//      one is no error.
//   13 StartTaskByName: -127 unregistered, -138 disabled, -145 already
//      running.
//   14 StopTaskByName: option 1 stops only an external task (-140
//      otherwise); -142 for a registered task that is not running, -139
//      for a name that is neither running nor registered.
//   21 StartTask: starts the task as defined, registered or not: -127
//      without a name, -138 disabled, -145 already running.
//   22 AddTask: -146 for a position other than -1, -127 without a name,
//      -144 without a command line, -145 for a name already registered;
//      added at the end.
//   23 RemoveTask: -127 unregistered; a running instance keeps running.
//   24 UpdateTask: -127 unregistered, -144 without a command line; a
//      running instance keeps the definition it started with.
#include <algorithm>
#include <string>
#include <vector>

#include "protocol/common_records.h"
#include "protocol/procedures.h"
#include "protocol/tasks_records.h"
#include "sim.h"
#include "talvane_admin.h"

namespace {

using talvane::TaskDefinition;
using talvane::TaskText;

constexpr int32_t kStopExternalOnly = 1;

struct Definition {
  std::string name;
  std::string commandLine;
  std::string extra[5];

  bool disabled() const { return extra[0] == "disabled"; }
  bool external() const { return extra[1] == "external"; }
};

struct Running {
  std::string name;
  bool external;
  bool unmapRequested;
};

struct Subsystem {
  std::string name;
  bool running;
};

struct Lists {
  std::vector<Definition> definitions;
  std::vector<Running> running;
  std::vector<Subsystem> subsystems;
};

Lists fresh() {
  Lists l;
  l.definitions = {
      {"CLOCK", "tlvclock.exe -interval 60", {"auto", "internal", "database clock", "", ""}},
      {"JOURNAL", "tlvjournal.exe", {"auto", "external", "journal writer", "", ""}},
      {"ARCHIVER", "tlvarch.exe -nightly", {"disabled", "external", "nightly archive", "", ""}},
      {"REPORTS", "tlvreport.exe", {"manual", "internal", "report spooler", "", ""}},
  };
  l.running = {{"CLOCK", false, false}, {"JOURNAL", true, false}};
  l.subsystems = {{"SCHEDULER", true}, {"REPLICATION", true}, {"NOTIFY", false}};
  return l;
}

// Each host's, under sim::state_mutex().
sim::PerHost<Lists> lists(fresh);

void reset() { *lists = fresh(); }

// The state file's "tasks" part.
sim::Json save() {
  sim::Json defs = sim::Json::array();
  for (const Definition& d : lists->definitions) {
    sim::Json texts = sim::Json::array();
    for (const std::string& t : d.extra) texts.push_back(sim::text_value(t));
    defs.push_back({{"name", sim::text_value(d.name)},
                    {"commandLine", sim::text_value(d.commandLine)},
                    {"texts", texts}});
  }
  sim::Json runs = sim::Json::array();
  for (const Running& r : lists->running)
    runs.push_back({{"name", sim::text_value(r.name)},
                    {"external", r.external},
                    {"unmapRequested", r.unmapRequested}});
  sim::Json subs = sim::Json::array();
  for (const Subsystem& x : lists->subsystems)
    subs.push_back({{"name", sim::text_value(x.name)}, {"running", x.running}});
  return {{"definitions", defs}, {"running", runs}, {"subsystems", subs}};
}

void load(const sim::Json& v, const std::string& path) {
  sim::expect_object(v, path, {"definitions", "running", "subsystems"});
  std::vector<Definition> defs = lists->definitions;
  std::vector<Running> runs = lists->running;
  std::vector<Subsystem> subs = lists->subsystems;
  sim::read_items(v, path, "definitions", {"name", "commandLine", "texts"}, &defs,
                  [](const sim::Json& item, const std::string& at) {
                    Definition d;
                    sim::read_member(item, at, "name", &d.name, true);
                    sim::read_member(item, at, "commandLine", &d.commandLine, true);
                    if (auto texts = item.find("texts"); texts != item.end()) {
                      std::string where = sim::child_path(at, "texts");
                      sim::expect_array(*texts, where);
                      if (texts->size() > 5) throw sim::StateError(where + ": at most 5 texts");
                      for (size_t k = 0; k < texts->size(); ++k)
                        d.extra[k] = sim::read_text((*texts)[k], sim::child_path(where, k));
                    }
                    return d;
                  });
  sim::read_items(v, path, "running", {"name", "external", "unmapRequested"}, &runs,
                  [](const sim::Json& item, const std::string& at) {
                    Running r{"", false, false};
                    sim::read_member(item, at, "name", &r.name, true);
                    sim::read_member(item, at, "external", &r.external);
                    sim::read_member(item, at, "unmapRequested", &r.unmapRequested);
                    return r;
                  });
  sim::read_items(v, path, "subsystems", {"name", "running"}, &subs,
                  [](const sim::Json& item, const std::string& at) {
                    Subsystem x{"", false};
                    sim::read_member(item, at, "name", &x.name, true);
                    sim::read_member(item, at, "running", &x.running);
                    return x;
                  });
  lists->definitions = defs;
  lists->running = runs;
  lists->subsystems = subs;
}

// A received text up to its first NUL.
std::string text(const char* bytes, uint32_t length) {
  if (bytes == nullptr) return {};
  uint32_t n = 0;
  while (n < length && bytes[n] != '\0') ++n;
  return std::string(bytes, n);
}

std::string text(const TaskText& t) { return text(t.bytes, t.length); }

Definition definition_from(const TaskDefinition& d) {
  return {text(d.taskName),
          text(d.commandLine),
          {text(d.extraText1), text(d.extraText2), text(d.extraText3), text(d.extraText4),
           text(d.extraText5)}};
}

std::vector<Definition>::iterator find_definition(const std::string& name) {
  return std::find_if(lists->definitions.begin(), lists->definitions.end(),
                      [&](const Definition& d) { return d.name == name; });
}

std::vector<Running>::iterator find_running(const std::string& name) {
  return std::find_if(lists->running.begin(), lists->running.end(),
                      [&](const Running& r) { return r.name == name; });
}

int32_t start(const Definition& d) {
  if (d.name.empty()) return TALVANE_ADMIN_E_TASK_NOT_REGISTERED;
  if (d.disabled()) return TALVANE_ADMIN_E_TASK_DISABLED;
  if (find_running(d.name) != lists->running.end()) return TALVANE_ADMIN_E_TASK_EXISTS;
  if (lists->running.size() >= sim::kMostListEntries) return TALVANE_ADMIN_E_NO_MEMORY;
  lists->running.push_back({d.name, d.external(), false});
  return TALVANE_ADMIN_OK;
}

void put_entry(std::string* out, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out->push_back('\t');
    out->append(fields[i]);
  }
  out->push_back('\0');
}

std::string pack_tasks() {
  std::string out;
  for (const Definition& d : lists->definitions) {
    auto r = find_running(d.name);
    const char* state = r != lists->running.end() ? (r->unmapRequested ? "unmapping" : "running")
                        : d.disabled()            ? "disabled"
                                                  : "stopped";
    put_entry(&out, {d.name, state, d.commandLine, d.extra[0], d.extra[1], d.extra[2], d.extra[3],
                     d.extra[4]});
  }
  return out;
}

std::string pack_subsystems() {
  std::string out;
  for (const Subsystem& s : lists->subsystems)
    put_entry(&out, {s.name, s.running ? "running" : "stopped"});
  return out;
}

void reply_list(sim::Exchange& exchange, std::string packed, const int32_t* room) {
  uint32_t longer = 0;
  if (exchange.oversize() && sim::oversized_length(room, &longer)) {
    packed.resize(longer, '\0');  // one byte beyond the room, whatever the list's size
    exchange.mark_oversized();
  }
  int32_t size = static_cast<int32_t>(packed.size());
  talvane::ListReply reply{};
  reply.dataSize = &size;
  if (longer == 0 && (room == nullptr || *room < size)) {
    reply.status = TALVANE_ADMIN_E_STRING_SIZE;
  } else {
    reply.status = TALVANE_ADMIN_OK;
    reply.data = const_cast<char*>(packed.data());
    reply.dataLength = static_cast<uint32_t>(size);
  }
  exchange.reply<talvane::xdr_ListReply>(&reply);
}

void stop_external_tasks(sim::Exchange& exchange) {
  talvane::ValueRequest request{};
  if (!exchange.arguments<talvane::xdr_ValueRequest>(&request)) return;
  lists->running.erase(std::remove_if(lists->running.begin(), lists->running.end(),
                                      [](const Running& r) { return r.external; }),
                       lists->running.end());
  exchange.reply_status(TALVANE_ADMIN_OK);
}

void programs_unmap(sim::Exchange& exchange) {
  talvane::ValueRequest request{};
  if (!exchange.arguments<talvane::xdr_ValueRequest>(&request)) return;
  for (Running& r : lists->running) r.unmapRequested = true;
  exchange.reply_status(TALVANE_ADMIN_OK);
}

void stop_subsystem(sim::Exchange& exchange) {
  talvane::NamedActionRequest request{};
  if (!exchange.arguments<talvane::xdr_NamedActionRequest>(&request)) return;
  std::string name = text(request.name, request.nameLength);
  auto s = std::find_if(lists->subsystems.begin(), lists->subsystems.end(),
                        [&](const Subsystem& x) { return x.name == name; });
  if (s == lists->subsystems.end())
    return exchange.reply_status(TALVANE_ADMIN_E_SUBSYSTEM_NOT_REGISTERED);
  s->running = false;
  exchange.reply_status(TALVANE_ADMIN_OK);
}

void start_task_by_name(sim::Exchange& exchange) {
  talvane::NamedActionRequest request{};
  if (!exchange.arguments<talvane::xdr_NamedActionRequest>(&request)) return;
  auto d = find_definition(text(request.name, request.nameLength));
  if (d == lists->definitions.end())
    return exchange.reply_status(TALVANE_ADMIN_E_TASK_NOT_REGISTERED);
  exchange.reply_status(start(*d));
}

void stop_task_by_name(sim::Exchange& exchange) {
  talvane::NamedActionRequest request{};
  if (!exchange.arguments<talvane::xdr_NamedActionRequest>(&request)) return;
  std::string name = text(request.name, request.nameLength);
  auto r = find_running(name);
  if (r == lists->running.end()) {
    exchange.reply_status(find_definition(name) != lists->definitions.end()
                              ? TALVANE_ADMIN_E_TASK_NOT_RUNNING
                              : TALVANE_ADMIN_E_TASK_NOT_RUNNING_LIST);
    return;
  }
  if (request.option == kStopExternalOnly && !r->external)
    return exchange.reply_status(TALVANE_ADMIN_E_TASK_NOT_EXTERNAL);
  lists->running.erase(r);
  exchange.reply_status(TALVANE_ADMIN_OK);
}

void task_list(sim::Exchange& exchange) {
  talvane::TaskListRequest request{};
  if (!exchange.arguments<talvane::xdr_TaskListRequest>(&request)) return;
  reply_list(exchange, pack_tasks(), request.bufferSize);
}

void subsystem_list(sim::Exchange& exchange) {
  talvane::SubsystemListRequest request{};
  if (!exchange.arguments<talvane::xdr_SubsystemListRequest>(&request)) return;
  reply_list(exchange, pack_subsystems(), request.bufferSize);
}

void start_task(sim::Exchange& exchange) {
  talvane::TaskDefinitionRequest request{};
  if (!exchange.arguments<talvane::xdr_TaskDefinitionRequest>(&request)) return;
  exchange.reply_status(start(definition_from(request.definition)));
}

void add_task(sim::Exchange& exchange) {
  talvane::TaskInsertRequest request{};
  if (!exchange.arguments<talvane::xdr_TaskInsertRequest>(&request)) return;
  Definition d = definition_from(request.definition);
  if (request.insertPosition != -1) return exchange.reply_status(TALVANE_ADMIN_E_INSERT_POSITION);
  if (d.name.empty()) return exchange.reply_status(TALVANE_ADMIN_E_TASK_NOT_REGISTERED);
  if (d.commandLine.empty()) return exchange.reply_status(TALVANE_ADMIN_E_NO_COMMAND_LINE);
  if (find_definition(d.name) != lists->definitions.end())
    return exchange.reply_status(TALVANE_ADMIN_E_TASK_EXISTS);
  if (lists->definitions.size() >= sim::kMostListEntries)
    return exchange.reply_status(TALVANE_ADMIN_E_NO_MEMORY);
  lists->definitions.push_back(d);
  exchange.reply_status(TALVANE_ADMIN_OK);
}

void remove_task(sim::Exchange& exchange) {
  talvane::TaskRemoveRequest request{};
  if (!exchange.arguments<talvane::xdr_TaskRemoveRequest>(&request)) return;
  auto d = find_definition(text(request.taskName, request.taskNameLength));
  if (d == lists->definitions.end())
    return exchange.reply_status(TALVANE_ADMIN_E_TASK_NOT_REGISTERED);
  lists->definitions.erase(d);
  exchange.reply_status(TALVANE_ADMIN_OK);
}

void update_task(sim::Exchange& exchange) {
  talvane::TaskDefinitionRequest request{};
  if (!exchange.arguments<talvane::xdr_TaskDefinitionRequest>(&request)) return;
  Definition d = definition_from(request.definition);
  auto old = find_definition(d.name);
  if (old == lists->definitions.end())
    return exchange.reply_status(TALVANE_ADMIN_E_TASK_NOT_REGISTERED);
  if (d.commandLine.empty()) return exchange.reply_status(TALVANE_ADMIN_E_NO_COMMAND_LINE);
  *old = d;
  exchange.reply_status(TALVANE_ADMIN_OK);
}

constexpr sim::Refusal kListRefusal = sim::refuse_with<talvane::xdr_ListReply, talvane::ListReply>;

const bool registered =
    sim::add_reset(reset) && sim::add_state_io("tasks", save, load) &&
    sim::add_handler(talvane::kProcStopExternalTasks, sim::Access::kWrites, stop_external_tasks) &&
    sim::add_handler(talvane::kProcProgramsUnmap, sim::Access::kWrites, programs_unmap) &&
    sim::add_handler(talvane::kProcStopSubSystem, sim::Access::kWrites, stop_subsystem) &&
    sim::add_handler(talvane::kProcGetTaskList, sim::Access::kReads, task_list, kListRefusal) &&
    sim::add_handler(talvane::kProcGetSubSysList, sim::Access::kReads, subsystem_list,
                     kListRefusal) &&
    sim::add_handler(talvane::kProcStartTaskByName, sim::Access::kWrites, start_task_by_name) &&
    sim::add_handler(talvane::kProcStopTaskByName, sim::Access::kWrites, stop_task_by_name) &&
    sim::add_handler(talvane::kProcStartTask, sim::Access::kWrites, start_task) &&
    sim::add_handler(talvane::kProcAddTask, sim::Access::kWrites, add_task) &&
    sim::add_handler(talvane::kProcRemoveTask, sim::Access::kWrites, remove_task) &&
    sim::add_handler(talvane::kProcUpdateTask, sim::Access::kWrites, update_task);

}  // namespace
