// Tasks and subsystems: stop the external tasks, ask the programs to unmap,
// stop a subsystem, start and stop tasks by name, fetch the task and
// subsystem lists, and start, add, update and remove task definitions.
//
// The console does not know how the server packs its lists: a list whose
// bytes are all printable is shown as text, one entry a line (entries end
// at a NUL or a line end), any other list as a hex dump; --output FILE
// writes the bytes as they came.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "talvane_admin.h"

namespace {

constexpr int32_t kDefaultListRoom = 4096;
constexpr int32_t kLargestListRoom = 16 << 20;  // the console's own limit when it grows
constexpr int32_t kStringSizeCode = -134;

// The words of a subcommand after its name: flags and their values, and
// the positional words in order.
struct Words {
  std::vector<std::string> positional;
  int32_t option = 0;
  int16_t shortOption = 0;
  int32_t position = -1;
  int32_t room = kDefaultListRoom;
  bool roomGiven = false;
  std::string output;
  bool hasText[5] = {};
  std::string text[5];
};

// Flags a subcommand accepts.
enum Flag : unsigned {
  kOption = 1,
  kShortOption = 2,
  kPosition = 4,
  kSize = 8,
  kOutput = 16,
  kTexts = 32,
};

bool fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

bool parse_words(const std::vector<std::string>& args, unsigned flags, Words* w,
                 std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      w->positional.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) return fail(error, a + " needs a value");
    const std::string& v = args[++i];
    int32_t n = 0;
    if (a == "--option" && (flags & kOption)) {
      if (!console::parse_int32(v, &w->option)) return fail(error, "bad --option " + v);
    } else if (a == "--short-option" && (flags & kShortOption)) {
      if (!console::parse_int32(v, &n) || n < -32768 || n > 32767)
        return fail(error, "bad --short-option " + v + " (a 16-bit integer)");
      w->shortOption = static_cast<int16_t>(n);
    } else if (a == "--position" && (flags & kPosition)) {
      if (!console::parse_int32(v, &w->position)) return fail(error, "bad --position " + v);
    } else if (a == "--size" && (flags & kSize)) {
      if (!console::parse_int32(v, &n) || n < 0 || n > kLargestListRoom)
        return fail(error, "bad --size " + v);
      w->room = n;
      w->roomGiven = true;
    } else if (a == "--output" && (flags & kOutput)) {
      w->output = v;
    } else if ((flags & kTexts) && a.size() == 7 && a.compare(0, 6, "--text") == 0 && a[6] >= '1' &&
               a[6] <= '5') {
      int k = a[6] - '1';
      w->text[k] = v;
      w->hasText[k] = true;
    } else {
      return fail(error, "unknown option " + a);
    }
  }
  return true;
}

// A text as the library sends it: the characters and the NUL.
uint32_t counted(const std::string& s) { return static_cast<uint32_t>(s.size() + 1); }

// ---- task control ----

int stop_external_tasks(const console::Options& o, const std::vector<std::string>& args) {
  Words w;
  std::string error;
  if (!parse_words(args, kOption, &w, &error)) return console::usage_error(error);
  if (!w.positional.empty()) return console::usage_error("stop-external-tasks takes no names");
  return console::finish(o, StopRemoteExternalTasks(o.server.c_str(), 0, w.option));
}

int unmap_programs(const console::Options& o, const std::vector<std::string>& args) {
  Words w;
  std::string error;
  if (!parse_words(args, kOption, &w, &error)) return console::usage_error(error);
  if (!w.positional.empty()) return console::usage_error("unmap-programs takes no names");
  return console::finish(o, RequestRemotePrograms2Unmap(o.server.c_str(), 0, w.option));
}

using NamedAction = int32_t(TALVANE_ADMIN_CALL*)(const char*, int32_t, int32_t, int16_t,
                                                 const char*, uint32_t);

int named_action(const console::Options& o, const std::vector<std::string>& args,
                 const char* command, NamedAction action) {
  Words w;
  std::string error;
  if (!parse_words(args, kOption | kShortOption, &w, &error)) return console::usage_error(error);
  if (w.positional.size() != 1)
    return console::usage_error(std::string(command) + " needs one NAME");
  const std::string& name = w.positional[0];
  return console::finish(
      o, action(o.server.c_str(), 0, w.option, w.shortOption, name.c_str(), counted(name)));
}

int stop_subsystem(const console::Options& o, const std::vector<std::string>& args) {
  return named_action(o, args, "stop-subsystem", StopRemoteSubSystem);
}

int start_task(const console::Options& o, const std::vector<std::string>& args) {
  return named_action(o, args, "start-task", StartRemoteTaskByName);
}

int stop_task(const console::Options& o, const std::vector<std::string>& args) {
  return named_action(o, args, "stop-task", StopRemoteTaskByName);
}

// ---- lists ----

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool is_separator(char c) { return c == '\0' || c == '\n' || c == '\r'; }

bool printable(const std::vector<char>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    return (c >= 0x20 && c < 0x7F) || c == '\t' || is_separator(ch);
  });
}

std::vector<std::string> entries_of(const std::vector<char>& bytes) {
  std::vector<std::string> entries;
  std::string current;
  for (char c : bytes) {
    if (!is_separator(c)) {
      current += c;
    } else if (!current.empty()) {
      entries.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) entries.push_back(current);
  return entries;
}

void hex_dump(const std::vector<char>& bytes) {
  for (size_t at = 0; at < bytes.size(); at += 16) {
    size_t n = std::min<size_t>(16, bytes.size() - at);
    std::printf("%08lx ", static_cast<unsigned long>(at));
    for (size_t i = 0; i < 16; ++i) {
      if (i < n) {
        std::printf(" %02x", static_cast<unsigned char>(bytes[at + i]));
      } else {
        std::printf("   ");
      }
    }
    std::printf("  |");
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[at + i]);
      std::putchar(c >= 0x20 && c < 0x7F ? c : '.');
    }
    std::printf("|\n");
  }
}

std::string hex_text(const std::vector<char>& bytes) {
  std::string out;
  char two[3];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    out += two;
  }
  return out;
}

// Shows (or writes) the bytes of a fetched list; the server reported `size`.
int show_list(const console::Options& o, const Words& w, const std::vector<char>& bytes,
              int32_t size) {
  if (!w.output.empty()) {
    FILE* f = std::fopen(w.output.c_str(), "wb");
    bool ok = f != nullptr;
    if (ok && !bytes.empty()) ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) {
      std::fprintf(stderr, "talvane-admin: cannot write %s\n", w.output.c_str());
      return 1;
    }
    if (o.json) {
      std::printf("{\"size\": %d, \"bytes\": %lu, \"file\": %s}\n", static_cast<int>(size),
                  static_cast<unsigned long>(bytes.size()), json_string(w.output).c_str());
    } else {
      std::fprintf(stderr, "wrote %lu bytes to %s\n", static_cast<unsigned long>(bytes.size()),
                   w.output.c_str());
    }
    return 0;
  }
  bool text = printable(bytes);
  if (o.json) {
    std::printf("{\"size\": %d, \"bytes\": %lu, ", static_cast<int>(size),
                static_cast<unsigned long>(bytes.size()));
    if (text) {
      std::printf("\"entries\": [");
      std::vector<std::string> entries = entries_of(bytes);
      for (size_t i = 0; i < entries.size(); ++i)
        std::printf("%s%s", i == 0 ? "" : ", ", json_string(entries[i]).c_str());
      std::printf("]}\n");
    } else {
      std::printf("\"hex\": \"%s\"}\n", hex_text(bytes).c_str());
    }
  } else if (text) {
    for (const std::string& e : entries_of(bytes)) std::printf("%s\n", e.c_str());
  } else {
    hex_dump(bytes);
  }
  return 0;
}

// Fetches a list into a buffer of the room asked for. Without --size, a
// list that does not fit (-134) is asked for once more with the room the
// server said it needs.
template <class Fetch>
int fetch_list(const console::Options& o, const Words& w, Fetch fetch) {
  int32_t room = w.room;
  std::vector<char> buffer;
  int32_t size = 0;
  int32_t code = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    buffer.assign(static_cast<size_t>(room) + 1, '\0');  // never empty, so data() is a buffer
    size = room;
    code = fetch(buffer.data(), &size);
    if (code != kStringSizeCode || w.roomGiven || size <= room || size > kLargestListRoom) break;
    room = size;
  }
  if (code != 0) return console::finish(o, code);
  size_t n = size < 0 ? 0 : std::min<size_t>(static_cast<size_t>(size), static_cast<size_t>(room));
  buffer.resize(n);
  int status = show_list(o, w, buffer, size);
  return status != 0 ? status : console::finish(o, code);
}

int task_list(const console::Options& o, const std::vector<std::string>& args) {
  Words w;
  std::string error;
  if (!parse_words(args, kOption | kShortOption | kSize | kOutput, &w, &error))
    return console::usage_error(error);
  if (!w.positional.empty()) return console::usage_error("task-list takes no names");
  return fetch_list(o, w, [&](char* buffer, int32_t* size) {
    return GetRemoteTaskList(o.server.c_str(), 0, w.option, w.shortOption, buffer, size);
  });
}

int subsystem_list(const console::Options& o, const std::vector<std::string>& args) {
  Words w;
  std::string error;
  if (!parse_words(args, kOption | kSize | kOutput, &w, &error)) return console::usage_error(error);
  if (!w.positional.empty()) return console::usage_error("subsystem-list takes no names");
  return fetch_list(o, w, [&](char* buffer, int32_t* size) {
    return GetRemoteSubSysList(o.server.c_str(), 0, w.option, buffer, size);
  });
}

// ---- task definitions ----

// NAME COMMAND and the five further texts, as pointer and count pairs.
struct Definition {
  const char* text[7];
  uint32_t length[7];
};

bool definition_of(const Words& w, Definition* d) {
  if (w.positional.size() != 2) return false;
  for (int i = 0; i < 2; ++i) {
    d->text[i] = w.positional[i].c_str();
    d->length[i] = counted(w.positional[i]);
  }
  for (int k = 0; k < 5; ++k) {
    d->text[2 + k] = w.hasText[k] ? w.text[k].c_str() : nullptr;
    d->length[2 + k] = w.hasText[k] ? counted(w.text[k]) : 0;
  }
  return true;
}

using DefinitionCall = int32_t(TALVANE_ADMIN_CALL*)(const char*, int32_t, int32_t, int16_t,
                                                    const char*, uint32_t, const char*, uint32_t,
                                                    const char*, uint32_t, const char*, uint32_t,
                                                    const char*, uint32_t, const char*, uint32_t,
                                                    const char*, uint32_t);

int definition_action(const console::Options& o, const std::vector<std::string>& args,
                      const char* command, DefinitionCall call) {
  Words w;
  std::string error;
  if (!parse_words(args, kOption | kShortOption | kTexts, &w, &error))
    return console::usage_error(error);
  Definition d{};
  if (!definition_of(w, &d))
    return console::usage_error(std::string(command) + " needs NAME COMMAND");
  return console::finish(
      o, call(o.server.c_str(), 0, w.option, w.shortOption, d.text[0], d.length[0], d.text[1],
              d.length[1], d.text[2], d.length[2], d.text[3], d.length[3], d.text[4], d.length[4],
              d.text[5], d.length[5], d.text[6], d.length[6]));
}

int run_task(const console::Options& o, const std::vector<std::string>& args) {
  return definition_action(o, args, "run-task", StartRemoteTask);
}

int update_task(const console::Options& o, const std::vector<std::string>& args) {
  return definition_action(o, args, "update-task", UpdateRemoteTask);
}

int add_task(const console::Options& o, const std::vector<std::string>& args) {
  Words w;
  std::string error;
  if (!parse_words(args, kOption | kShortOption | kTexts | kPosition, &w, &error))
    return console::usage_error(error);
  Definition d{};
  if (!definition_of(w, &d)) return console::usage_error("add-task needs NAME COMMAND");
  return console::finish(
      o, AddRemoteTaskToList(o.server.c_str(), 0, w.option, w.shortOption, w.position, d.text[0],
                             d.length[0], d.text[1], d.length[1], d.text[2], d.length[2], d.text[3],
                             d.length[3], d.text[4], d.length[4], d.text[5], d.length[5], d.text[6],
                             d.length[6]));
}

int remove_task(const console::Options& o, const std::vector<std::string>& args) {
  Words w;
  std::string error;
  if (!parse_words(args, kOption, &w, &error)) return console::usage_error(error);
  if (w.positional.size() != 1) return console::usage_error("remove-task needs one NAME");
  const std::string& name = w.positional[0];
  return console::finish(
      o, RemoveRemoteTask(o.server.c_str(), 0, w.option, name.c_str(), counted(name)));
}

#define TEXTS "[--text1..--text5 TEXT]"

const bool registered =
    console::add_command({"stop-external-tasks", "stop-external-tasks [--option N]",
                          "stop the external tasks", true, stop_external_tasks}) &&
    console::add_command({"unmap-programs", "unmap-programs [--option N]",
                          "ask the programs to unmap", true, unmap_programs}) &&
    console::add_command({"stop-subsystem", "stop-subsystem NAME [--option N] [--short-option N]",
                          "stop one subsystem", true, stop_subsystem}) &&
    console::add_command({"start-task", "start-task NAME [--option N] [--short-option N]",
                          "start a registered task by name", true, start_task}) &&
    console::add_command({"stop-task", "stop-task NAME [--option N] [--short-option N]",
                          "stop a task by name", true, stop_task}) &&
    console::add_command({"task-list",
                          "task-list [--option N] [--short-option N] [--size BYTES] "
                          "[--output FILE]",
                          "the registered task list", true, task_list}) &&
    console::add_command({"subsystem-list",
                          "subsystem-list [--option N] [--size BYTES] [--output FILE]",
                          "the subsystem list", true, subsystem_list}) &&
    console::add_command({"run-task",
                          "run-task NAME COMMAND " TEXTS " [--option N] [--short-option N]",
                          "start a task from a full definition", true, run_task}) &&
    console::add_command({"add-task",
                          "add-task NAME COMMAND " TEXTS " [--position N] [--option N] "
                          "[--short-option N]",
                          "add a definition to the registered task list", true, add_task}) &&
    console::add_command({"update-task",
                          "update-task NAME COMMAND " TEXTS " [--option N] [--short-option N]",
                          "replace a registered task's definition", true, update_task}) &&
    console::add_command({"remove-task", "remove-task NAME [--option N]",
                          "remove a task from the registered task list", true, remove_task});

#undef TEXTS

}  // namespace
