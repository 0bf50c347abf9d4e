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

namespace {

using talvane::TaskDefinition;
using talvane::TaskText;

constexpr int32_t kOk = 0;
constexpr int32_t kTaskNotRegistered = -127;
constexpr int32_t kSubsystemNotRegistered = -132;
constexpr int32_t kStringSize = -134;
constexpr int32_t kTaskDisabled = -138;
constexpr int32_t kNotInRunningList = -139;
constexpr int32_t kNotExternal = -140;
constexpr int32_t kNotRunning = -142;
constexpr int32_t kNoCommandLine = -144;
constexpr int32_t kTaskExists = -145;
constexpr int32_t kInsertPosition = -146;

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

std::vector<Definition> definitions;
std::vector<Running> running;
std::vector<Subsystem> subsystems;

void reset_lists() {
  definitions = {
      {"CLOCK", "tlvclock.exe -interval 60", {"auto", "internal", "database clock", "", ""}},
      {"JOURNAL", "tlvjournal.exe", {"auto", "external", "journal writer", "", ""}},
      {"ARCHIVER", "tlvarch.exe -nightly", {"disabled", "external", "nightly archive", "", ""}},
      {"REPORTS", "tlvreport.exe", {"manual", "internal", "report spooler", "", ""}},
  };
  running = {{"CLOCK", false, false}, {"JOURNAL", true, false}};
  subsystems = {{"SCHEDULER", true}, {"REPLICATION", true}, {"NOTIFY", false}};
}

void reset() { reset_lists(); }

// The state file's "tasks" part.
sim::json::Value save() {
  using sim::json::Value;
  Value defs = Value::array();
  for (const Definition& d : definitions) {
    Value texts = Value::array();
    for (const std::string& t : d.extra) texts.push(Value::string(t));
    defs.push(Value::object()
                  .set("name", Value::string(d.name))
                  .set("commandLine", Value::string(d.commandLine))
                  .set("texts", texts));
  }
  Value runs = Value::array();
  for (const Running& r : running)
    runs.push(Value::object()
                  .set("name", Value::string(r.name))
                  .set("external", Value::boolean(r.external))
                  .set("unmapRequested", Value::boolean(r.unmapRequested)));
  Value subs = Value::array();
  for (const Subsystem& x : subsystems)
    subs.push(Value::object()
                  .set("name", Value::string(x.name))
                  .set("running", Value::boolean(x.running)));
  return Value::object().set("definitions", defs).set("running", runs).set("subsystems", subs);
}

// Each item of array `key` through `read`; "key[i]." leads a message.
template <class Read>
bool items(const sim::json::Value& v, const char* key, std::string* error, Read read) {
  using sim::json::Value;
  const Value* list = nullptr;
  if (!sim::json::member(v, key, Value::Kind::kArray, &list, error)) return false;
  if (list == nullptr) return true;
  for (size_t i = 0; i < list->items().size(); ++i) {
    const Value& item = list->items()[i];
    std::string problem = "expected an object";
    if (!item.is(Value::Kind::kObject) || !read(item, &problem))
      return *error = std::string(key) + "[" + std::to_string(i) + "]." + problem, false;
  }
  return true;
}

bool load(const sim::json::Value& v, std::string* error) {
  using sim::json::member;
  using sim::json::Value;
  if (!v.is(Value::Kind::kObject)) return *error = "expected an object", false;
  std::vector<Definition> defs;
  std::vector<Running> runs;
  std::vector<Subsystem> subs;
  bool ok =
      items(v, "definitions", error,
            [&](const Value& item, std::string* e) {
              Definition d;
              const Value* texts = nullptr;
              if (!member(item, "name", &d.name, e, true) ||
                  !member(item, "commandLine", &d.commandLine, e, true) ||
                  !member(item, "texts", Value::Kind::kArray, &texts, e))
                return false;
              if (texts != nullptr) {
                if (texts->items().size() > 5) return *e = "texts: at most 5", false;
                for (size_t k = 0; k < texts->items().size(); ++k) {
                  if (!texts->items()[k].is(Value::Kind::kString))
                    return *e = "texts: expected strings", false;
                  d.extra[k] = texts->items()[k].as_string();
                }
              }
              defs.push_back(d);
              return true;
            }) &&
      items(v, "running", error,
            [&](const Value& item, std::string* e) {
              Running r{"", false, false};
              if (!member(item, "name", &r.name, e, true) ||
                  !member(item, "external", &r.external, e) ||
                  !member(item, "unmapRequested", &r.unmapRequested, e))
                return false;
              runs.push_back(r);
              return true;
            }) &&
      items(v, "subsystems", error, [&](const Value& item, std::string* e) {
        Subsystem x{"", false};
        if (!member(item, "name", &x.name, e, true) || !member(item, "running", &x.running, e))
          return false;
        subs.push_back(x);
        return true;
      });
  if (!ok) return false;
  if (v.find("definitions") != nullptr) definitions = defs;
  if (v.find("running") != nullptr) running = runs;
  if (v.find("subsystems") != nullptr) subsystems = subs;
  return true;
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
  return std::find_if(definitions.begin(), definitions.end(),
                      [&](const Definition& d) { return d.name == name; });
}

std::vector<Running>::iterator find_running(const std::string& name) {
  return std::find_if(running.begin(), running.end(),
                      [&](const Running& r) { return r.name == name; });
}

int32_t start(const Definition& d) {
  if (d.name.empty()) return kTaskNotRegistered;
  if (d.disabled()) return kTaskDisabled;
  if (find_running(d.name) != running.end()) return kTaskExists;
  running.push_back({d.name, d.external(), false});
  return kOk;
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
  for (const Definition& d : definitions) {
    auto r = find_running(d.name);
    const char* state = r != running.end() ? (r->unmapRequested ? "unmapping" : "running")
                        : d.disabled()     ? "disabled"
                                           : "stopped";
    put_entry(&out, {d.name, state, d.commandLine, d.extra[0], d.extra[1], d.extra[2], d.extra[3],
                     d.extra[4]});
  }
  return out;
}

std::string pack_subsystems() {
  std::string out;
  for (const Subsystem& s : subsystems)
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
    reply.status = kStringSize;
  } else {
    reply.status = kOk;
    reply.data = const_cast<char*>(packed.data());
    reply.dataLength = static_cast<uint32_t>(size);
  }
  exchange.reply<talvane::xdr_ListReply>(&reply);
}

void stop_external_tasks(sim::Exchange& exchange) {
  talvane::ValueRequest request{};
  if (!exchange.arguments<talvane::xdr_ValueRequest>(&request)) return;
  running.erase(
      std::remove_if(running.begin(), running.end(), [](const Running& r) { return r.external; }),
      running.end());
  exchange.reply_status(kOk);
}

void programs_unmap(sim::Exchange& exchange) {
  talvane::ValueRequest request{};
  if (!exchange.arguments<talvane::xdr_ValueRequest>(&request)) return;
  for (Running& r : running) r.unmapRequested = true;
  exchange.reply_status(kOk);
}

void stop_subsystem(sim::Exchange& exchange) {
  talvane::NamedActionRequest request{};
  if (!exchange.arguments<talvane::xdr_NamedActionRequest>(&request)) return;
  std::string name = text(request.name, request.nameLength);
  auto s = std::find_if(subsystems.begin(), subsystems.end(),
                        [&](const Subsystem& x) { return x.name == name; });
  if (s == subsystems.end()) return exchange.reply_status(kSubsystemNotRegistered);
  s->running = false;
  exchange.reply_status(kOk);
}

void start_task_by_name(sim::Exchange& exchange) {
  talvane::NamedActionRequest request{};
  if (!exchange.arguments<talvane::xdr_NamedActionRequest>(&request)) return;
  auto d = find_definition(text(request.name, request.nameLength));
  if (d == definitions.end()) return exchange.reply_status(kTaskNotRegistered);
  exchange.reply_status(start(*d));
}

void stop_task_by_name(sim::Exchange& exchange) {
  talvane::NamedActionRequest request{};
  if (!exchange.arguments<talvane::xdr_NamedActionRequest>(&request)) return;
  std::string name = text(request.name, request.nameLength);
  auto r = find_running(name);
  if (r == running.end()) {
    exchange.reply_status(find_definition(name) != definitions.end() ? kNotRunning
                                                                     : kNotInRunningList);
    return;
  }
  if (request.option == kStopExternalOnly && !r->external)
    return exchange.reply_status(kNotExternal);
  running.erase(r);
  exchange.reply_status(kOk);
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
  if (request.insertPosition != -1) return exchange.reply_status(kInsertPosition);
  if (d.name.empty()) return exchange.reply_status(kTaskNotRegistered);
  if (d.commandLine.empty()) return exchange.reply_status(kNoCommandLine);
  if (find_definition(d.name) != definitions.end()) return exchange.reply_status(kTaskExists);
  definitions.push_back(d);
  exchange.reply_status(kOk);
}

void remove_task(sim::Exchange& exchange) {
  talvane::TaskRemoveRequest request{};
  if (!exchange.arguments<talvane::xdr_TaskRemoveRequest>(&request)) return;
  auto d = find_definition(text(request.taskName, request.taskNameLength));
  if (d == definitions.end()) return exchange.reply_status(kTaskNotRegistered);
  definitions.erase(d);
  exchange.reply_status(kOk);
}

void update_task(sim::Exchange& exchange) {
  talvane::TaskDefinitionRequest request{};
  if (!exchange.arguments<talvane::xdr_TaskDefinitionRequest>(&request)) return;
  Definition d = definition_from(request.definition);
  auto old = find_definition(d.name);
  if (old == definitions.end()) return exchange.reply_status(kTaskNotRegistered);
  if (d.commandLine.empty()) return exchange.reply_status(kNoCommandLine);
  *old = d;
  exchange.reply_status(kOk);
}

constexpr sim::Refusal kListRefusal = sim::refuse_with<talvane::xdr_ListReply, talvane::ListReply>;

const bool registered =
    sim::add_reset(reset) && sim::add_state_io("tasks", save, load) &&
    sim::add_handler(talvane::kProcStopExternalTasks, stop_external_tasks) &&
    sim::add_handler(talvane::kProcProgramsUnmap, programs_unmap) &&
    sim::add_handler(talvane::kProcStopSubSystem, stop_subsystem) &&
    sim::add_handler(talvane::kProcGetTaskList, task_list, kListRefusal) &&
    sim::add_handler(talvane::kProcGetSubSysList, subsystem_list, kListRefusal) &&
    sim::add_handler(talvane::kProcStartTaskByName, start_task_by_name) &&
    sim::add_handler(talvane::kProcStopTaskByName, stop_task_by_name) &&
    sim::add_handler(talvane::kProcStartTask, start_task) &&
    sim::add_handler(talvane::kProcAddTask, add_task) &&
    sim::add_handler(talvane::kProcRemoveTask, remove_task) &&
    sim::add_handler(talvane::kProcUpdateTask, update_task);

}  // namespace
