// Tasks and subsystems: the task and subsystem lists, task control (stop
// the external tasks, ask the programs to unmap, stop a subsystem, start
// and stop a task by name) and task definitions (run, add, update,
// remove).
//
// The console does not know how a server packs its lists: a list that is
// text by the engine's rule (valid UTF-8, no control bytes but TAB and the
// entry ends) is shown as a table, one entry a row (entries
// end at a NUL or a line end) and its TAB-separated fields as columns;
// any other list as a hex dump. --output FILE writes the bytes as they
// came.
//
// Headings: the console does not know the fields' meanings, so a table's
// columns are headed FIELD1, FIELD2 and so on, unless the context names
// the task list's fields (config.h).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "call.h"
#include "command_line.h"
#include "config.h"
#include "main.h"
#include "output.h"
#include "talvane_admin.h"
#include "talvane_admin.hpp"

namespace {

namespace ta = talvane::admin;

using console::Args;
using console::Json;
using console::Options;
using console::Param;

// A text as the library sends it: the characters and the NUL.
uint32_t counted(const std::string& s) { return static_cast<uint32_t>(s.size() + 1); }

// --option and --short-option, each 0 when absent.
struct Words {
  // Sent by every command here that takes these words; not every call has a place for shortOption.
  int32_t option = 0;
  int16_t shortOption = 0;
};

bool option_words(const Args& args, Words* w, std::string* error) {
  int32_t shortOption = 0;
  if (!console::int_option(args, "--option", 0, TALVANE_ENGINE_INT32, &w->option, error) ||
      !console::int_option(args, "--short-option", 0, TALVANE_ENGINE_INT16, &shortOption, error))
    return false;
  w->shortOption = static_cast<int16_t>(shortOption);
  return true;
}

// ---- task control ----

using WholeAction = int32_t(TALVANE_ENGINE_CALL*)(talvane_engine_context*, const char*, int32_t,
                                                  int32_t);

int whole_action(const Options& o, const Args& args, WholeAction action) {
  Words w;
  std::string error;
  if (!option_words(args, &w, &error)) return console::usage_error(error);
  int32_t code =
      console::remote(o, [&] { return action(console::engine(), o.server.c_str(), 0, w.option); });
  return console::finish(o, code);
}

int stop_external(const Options& o, const Args& a) {
  return whole_action(o, a, talvane_engine_StopRemoteExternalTasks);
}
int unmap(const Options& o, const Args& a) {
  return whole_action(o, a, talvane_engine_RequestRemotePrograms2Unmap);
}

using NamedAction = int32_t(TALVANE_ENGINE_CALL*)(talvane_engine_context*, const char*, int32_t,
                                                  int32_t, int16_t, const char*, uint32_t);

int named_action(const Options& o, const Args& args, const char* command, NamedAction action) {
  Words w;
  std::string error;
  if (!option_words(args, &w, &error)) return console::usage_error(error);
  if (args.positional.size() != 1)
    return console::usage_error(std::string(command) + " needs one NAME");
  const std::string& name = args.positional[0];
  int32_t code = console::remote(o, [&] {
    return action(console::engine(), o.server.c_str(), 0, w.option, w.shortOption, name.c_str(),
                  counted(name));
  });
  return console::finish(o, code);
}

int subsystem_stop(const Options& o, const Args& a) {
  return named_action(o, a, "subsystem stop", talvane_engine_StopRemoteSubSystem);
}
int task_start(const Options& o, const Args& a) {
  return named_action(o, a, "task start", talvane_engine_StartRemoteTaskByName);
}
int task_stop(const Options& o, const Args& a) {
  return named_action(o, a, "task stop", talvane_engine_StopRemoteTaskByName);
}

// ---- lists ----

bool is_separator(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// The engine's rule of a packed list that is text: valid UTF-8, no
// control bytes but TAB between fields and NUL, LF and CR between entries.
bool printable(const std::vector<char>& bytes) {
  return talvane_engine_list_is_text(bytes.data(), bytes.size()) != 0;
}

// The entries of a printable list, each split at its TABs.
std::vector<std::vector<std::string>> entries_of(const std::vector<char>& bytes) {
  // Worked example: the bytes A TAB B NUL CR LF C give two entries, the first with fields A and B,
  // the second with the single field C.
  std::vector<std::vector<std::string>> entries;
  std::string current;
  auto close = [&] {
    // Nothing collected means two separators in a row, as in CR LF or NUL padding; these add no
    // blank entries.
    if (current.empty()) return;
    // Starts with one empty field so that back() is valid at once. Empty fields are kept: A TAB
    // TAB B gives three, and a trailing TAB gives an empty last one, so columns keep their places.
    std::vector<std::string> fields(1);
    for (char c : current) {
      if (c == '\t') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    entries.push_back(fields);
    // current is shared with the loop below and must be empty before the next entry starts.
    current.clear();
  };
  for (char c : bytes) {
    if (is_separator(c)) {
      close();
    } else {
      current += c;
    }
  }
  // The last entry may end with the bytes and not with a separator; without this call it would be
  // lost. After a closing separator the call does nothing.
  close();
  return entries;
}

void hex_dump(const std::vector<char>& bytes) {
  std::fprintf(console::out(), "OFFSET    BYTES%45sTEXT\n", "");
  for (size_t at = 0; at < bytes.size(); at += 16) {
    size_t n = std::min<size_t>(16, bytes.size() - at);
    std::fprintf(console::out(), "%08lx ", static_cast<unsigned long>(at));
    for (size_t i = 0; i < 16; ++i) {
      if (i < n) {
        std::fprintf(console::out(), " %02x", static_cast<unsigned char>(bytes[at + i]));
      } else {
        std::fprintf(console::out(), "   ");
      }
    }
    std::fprintf(console::out(), "  |");
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[at + i]);
      std::fputc(c >= 0x20 && c < 0x7F ? c : '.', console::out());
    }
    std::fprintf(console::out(), "|\n");
  }
}

std::string hex_text(const std::vector<char>& bytes) {
  std::string out;
  // Two digits and the NUL that snprintf writes.
  char two[3];
  for (char c : bytes) {
    // Without the cast a negative char would widen to eight digits and be cut to its first two, so
    // 0xE9 would come out as ff.
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    out += two;
  }
  return out;
}

// Shows (or writes) the bytes of a fetched list; the server reported `size`.
// `tasks`: the task list, whose columns a context may name.
int show_list(const Options& o, const Args& args, const std::vector<char>& bytes, int32_t size,
              bool tasks) {
  Json data = {{"size", size}, {"bytes", bytes.size()}};
  const std::string* output = args.value("--output");
  if (output != nullptr) {
    FILE* f = std::fopen(output->c_str(), "wb");
    bool ok = f != nullptr;
    int error = errno;
    if (ok && !bytes.empty()) ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (!ok && f != nullptr) error = errno;
    if (f != nullptr && std::fclose(f) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (!ok)
      return console::fail(
          o, "cannot write " + console::safe(*output) + ": " + std::strerror(error), 1);
    console::put_text(data, "file", *output);
    if (!o.json)
      std::fprintf(console::err(), "wrote %lu bytes to %s\n",
                   static_cast<unsigned long>(bytes.size()), console::safe(*output).c_str());
    return console::finish(o, 0, data);
  }
  bool text = printable(bytes);
  if (text) {
    std::vector<std::vector<std::string>> entries = entries_of(bytes);
    Json list = Json::array();
    size_t fields = 0;
    for (const auto& e : entries) {
      list.push_back(e);
      fields = std::max(fields, e.size());
    }
    data["entries"] = list;
    // The task list's columns by the names the context gives them.
    const std::vector<std::string>& named = console::value_names().taskFields;
    if (tasks && !named.empty()) data["fields"] = named;
    if (!o.json) {
      std::vector<std::string> headings;
      for (size_t f = 0; f < fields; ++f)
        headings.push_back(tasks && f < named.size() ? console::safe(named[f])
                                                     : "FIELD" + std::to_string(f + 1));
      console::print_table(headings, {}, entries);
    }
  } else {
    data["hex"] = hex_text(bytes);
    if (!o.json) hex_dump(bytes);
  }
  return console::finish(o, 0, data);
}

// Fetches a list into a buffer of the room asked for: with --size, once
// with that room; without it under the engine's read policy, with room
// that grows as the server reports (-134, -147), up to the policy's limit.
template <class Fetch>
int fetch_list(const Options& o, const Args& args, const char* exportName, Fetch fetch) {
  std::string error;
  int32_t room = 0;
  if (!console::bounded_option(args, "--size", talvane_engine_read_first(TALVANE_ENGINE_READ_LIST),
                               1, talvane_engine_read_most(TALVANE_ENGINE_READ_LIST), &room,
                               &error))
    return console::usage_error(error);
  bool roomGiven = args.value("--size") != nullptr;
  std::vector<char> buffer;
  int32_t size = 0;
  auto once = [&](int32_t r, int32_t* reported) {
    buffer.assign(static_cast<size_t>(r) + 1, '\0');  // never empty, so data() is a buffer
    size = r;
    int32_t c = console::remote(o, [&] { return fetch(buffer.data(), &size); });
    *reported = size;
    return c;
  };
  int32_t code = 0;
  int32_t needed = 0;  // the size the server reported beyond the room
  if (roomGiven) {
    code = once(room, &needed);
    needed = size > room ? size : 0;
  } else {
    console::PolicyRead read = console::read_under_policy(
        TALVANE_ENGINE_READ_LIST, 0, 0, [&](int32_t r, int32_t* reported, bool* over) {
          int32_t c = once(r, reported);
          *over = c == TALVANE_ADMIN_OK && *reported > r;
          return c;
        });
    code = read.code;
    room = read.room;
    needed = code == talvane_engine_read_limit_code() ? read.needed : 0;
  }
  if (code != TALVANE_ADMIN_OK) {
    Json data = Json::object();
    bool small = code == TALVANE_ADMIN_E_STRING_SIZE || code == TALVANE_ADMIN_E_BUFFER_TOO_SMALL;
    if (small && needed > 0) {
      data["sizeNeeded"] = needed;
      if (!o.json)
        std::fprintf(
            console::err(), "talvane-admin: the list needs %d bytes%s: %s\n",
            static_cast<int>(needed),
            roomGiven ? ""
                      : (", more than the " + std::to_string(room) + " a read takes without --size")
                            .c_str(),
            console::room_advice(TALVANE_ENGINE_READ_LIST, needed, "--size").c_str());
    } else if (small && !o.json) {
      std::fprintf(console::err(), "talvane-admin: the list did not fit in %d bytes: %s\n",
                   static_cast<int>(room),
                   roomGiven
                       ? ("give a larger --size (at most " +
                          std::to_string(talvane_engine_read_most(TALVANE_ENGINE_READ_LIST)) + ")")
                             .c_str()
                       : "the server did not say how much it needs");
    }
    return console::finish(o, code, data);
  }
  size_t n = size < 0 ? 0 : std::min<size_t>(static_cast<size_t>(size), static_cast<size_t>(room));
  buffer.resize(n);
  return show_list(o, args, buffer, size, std::strcmp(exportName, "GetRemoteTaskList") == 0);
}

int tasks_list(const Options& o, const Args& args) {
  Words w;
  std::string error;
  if (!option_words(args, &w, &error)) return console::usage_error(error);
  return fetch_list(o, args, "GetRemoteTaskList", [&](char* buffer, int32_t* size) {
    return talvane_engine_GetRemoteTaskList(console::engine(), o.server.c_str(), 0, w.option,
                                            w.shortOption, buffer, size);
  });
}

int subsystems_list(const Options& o, const Args& args) {
  Words w;
  std::string error;
  if (!option_words(args, &w, &error)) return console::usage_error(error);
  return fetch_list(o, args, "GetRemoteSubSysList", [&](char* buffer, int32_t* size) {
    return talvane_engine_GetRemoteSubSysList(console::engine(), o.server.c_str(), 0, w.option,
                                              buffer, size);
  });
}

// ---- task definitions ----

// NAME, --command and the five further texts, as pointer and count pairs;
// a text not given goes absent.
struct Definition {
  // Index 0 is the name, 1 the command line, 2 to 6 are --text1 to --text5. The pointers lead into
  // the strings held by Args, so a Definition must not outlive them.
  const char* text[7];
  uint32_t length[7];
};

bool definition_of(const Args& args, const char* command, Definition* d, std::string* error) {
  const std::string* commandLine = args.value("--command");
  // The comma expression stores the message and then returns false in one statement. d is left
  // untouched in that case.
  if (args.positional.size() != 1 || commandLine == nullptr)
    return *error = std::string(command) + " needs NAME --command COMMAND", false;
  // The five entries not listed start as null pointers; the loop below fills them.
  const std::string* texts[7] = {&args.positional[0], commandLine};
  // k = 0 puts --text1 at index 2 and k = 4 puts --text5 at index 6, the last one.
  for (int k = 0; k < 5; ++k) texts[2 + k] = args.value("--text" + std::to_string(k + 1));
  for (int i = 0; i < 7; ++i) {
    // Absent and empty are different things: an absent text goes as a null pointer with count 0,
    // an empty one as a pointer to its NUL with count 1.
    d->text[i] = texts[i] != nullptr ? texts[i]->c_str() : nullptr;
    d->length[i] = texts[i] != nullptr ? counted(*texts[i]) : 0;
  }
  return true;
}

using DefinitionCall = int32_t(TALVANE_ENGINE_CALL*)(talvane_engine_context*, const char*, int32_t,
                                                     int32_t, int16_t, const char*, uint32_t,
                                                     const char*, uint32_t, const char*, uint32_t,
                                                     const char*, uint32_t, const char*, uint32_t,
                                                     const char*, uint32_t, const char*, uint32_t);

int definition_action(const Options& o, const Args& args, const char* command,
                      DefinitionCall call) {
  Words w;
  Definition d{};
  std::string error;
  if (!option_words(args, &w, &error) || !definition_of(args, command, &d, &error))
    return console::usage_error(error);
  auto send = [&] {
    return call(console::engine(), o.server.c_str(), 0, w.option, w.shortOption, d.text[0],
                d.length[0], d.text[1], d.length[1], d.text[2], d.length[2], d.text[3], d.length[3],
                d.text[4], d.length[4], d.text[5], d.length[5], d.text[6], d.length[6]);
  };
  return console::finish(o, console::remote(o, send));
}

int task_run(const Options& o, const Args& a) {
  return definition_action(o, a, "task run", talvane_engine_StartRemoteTask);
}
int task_update(const Options& o, const Args& a) {
  return definition_action(o, a, "task update", talvane_engine_UpdateRemoteTask);
}

int task_add(const Options& o, const Args& args) {
  Words w;
  Definition d{};
  int32_t position = -1;
  std::string error;
  if (!option_words(args, &w, &error) || !definition_of(args, "task add", &d, &error) ||
      !console::int_option(args, "--position", -1, TALVANE_ENGINE_INT32, &position, &error))
    return console::usage_error(error);
  return console::finish(o, console::remote(o, [&] {
                           return talvane_engine_AddRemoteTaskToList(
                               console::engine(), o.server.c_str(), 0, w.option, w.shortOption,
                               position, d.text[0], d.length[0], d.text[1], d.length[1], d.text[2],
                               d.length[2], d.text[3], d.length[3], d.text[4], d.length[4],
                               d.text[5], d.length[5], d.text[6], d.length[6]);
                         }));
}

int task_remove(const Options& o, const Args& args) {
  Words w;
  std::string error;
  if (!option_words(args, &w, &error)) return console::usage_error(error);
  if (args.positional.size() != 1) return console::usage_error("task remove needs one NAME");
  const std::string& name = args.positional[0];
  return console::finish(o, console::remote(o, [&] {
                           return talvane_engine_RemoveRemoteTask(console::engine(),
                                                                  o.server.c_str(), 0, w.option,
                                                                  name.c_str(), counted(name));
                         }));
}

using console::params::option;
using console::params::output;
using console::params::shortOption;
using console::params::size;

// Shared by the commands that name one task; the handlers check for themselves that exactly one
// NAME was given.
const Param kName{Param::kPositional, "NAME", nullptr, "the task's name"};
const Param kSubsystem{Param::kPositional, "NAME", nullptr, "the subsystem's name"};
// definition_of looks this option up by its spelling and refuses the command when it is missing.
const Param kCommand{Param::kOption, "--command", "CMD", "the task's command line", false, true};
const Param kPosition{Param::kOption, "--position", "N",
                      "where in the list it goes: only -1 (the default, at the end) is sent; any "
                      "other is refused with -146"};

// Takes the list by value, so a braced list can be passed and extended. The command's own
// parameters stay first, then come the five texts and the two words.
std::vector<Param> with_texts(std::vector<Param> params) {
  // Kept in a named vector so that begin and end below belong to the same container.
  std::vector<Param> t = console::params::texts();
  params.insert(params.end(), t.begin(), t.end());
  params.push_back(option);
  params.push_back(shortOption);
  return params;
}

const bool registered =
    console::add_command({"tasks list",
                          "the registered task list",
                          console::sends({talvane::kProcGetTaskList}),
                          {size(), output, option, shortOption},
                          tasks_list}) &&
    console::add_command(console::changing({"tasks stop-external",
                                            "stop the external tasks",
                                            console::sends({talvane::kProcStopExternalTasks}),
                                            {option},
                                            stop_external})) &&
    console::add_command(console::changing({"tasks unmap",
                                            "ask the running programs to unmap",
                                            console::sends({talvane::kProcProgramsUnmap}),
                                            {option},
                                            unmap})) &&
    console::add_command(console::changing({"task start",
                                            "start a registered task",
                                            console::sends({talvane::kProcStartTaskByName}),
                                            {kName, option, shortOption},
                                            task_start})) &&
    console::add_command(console::changing({"task stop",
                                            "stop a task",
                                            console::sends({talvane::kProcStopTaskByName}),
                                            {kName, option, shortOption},
                                            task_stop})) &&
    console::add_command(console::changing({"task run", "start a task from a whole definition",
                                            console::sends({talvane::kProcStartTask}),
                                            with_texts({kName, kCommand}), task_run})) &&
    console::add_command(
        console::changing({"task add", "add a definition to the registered task list",
                           console::sends({talvane::kProcAddTask}),
                           with_texts({kName, kCommand, kPosition}), task_add})) &&
    console::add_command(console::changing({"task update", "replace a registered task's definition",
                                            console::sends({talvane::kProcUpdateTask}),
                                            with_texts({kName, kCommand}), task_update})) &&
    console::add_command(console::changing({"task remove",
                                            "remove a task from the registered task list",
                                            console::sends({talvane::kProcRemoveTask}),
                                            {kName, option},
                                            task_remove})) &&
    console::add_command({"subsystems list",
                          "the subsystem list",
                          console::sends({talvane::kProcGetSubSysList}),
                          {size(), output, option},
                          subsystems_list}) &&
    console::add_command(console::changing({"subsystem stop",
                                            "stop a subsystem",
                                            console::sends({talvane::kProcStopSubSystem}),
                                            {kSubsystem, option, shortOption},
                                            subsystem_stop}));

}  // namespace
