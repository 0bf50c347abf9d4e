// talvane-program-gen SOURCE OUT: writes, from the program table
// (admin_client/protocol/program_table.h), every copy of it that another
// language or file needs, each at its path in the source tree under OUT:
//   admin_client/protocol/procedure_numbers.h  the kProc constants
//   admin_client/admin_client.def              the DLL's exports
//   admin_client/include/talvane_admin_exports.hpp  the C++ layer's export table
//   engine/include/talvane_engine_calls.h      the engine's list of remote calls
//   python/talvane_admin/_exports.py           the Python prototypes and export list
//   tools/wireshark/talvane_admin.lua          the dissector, its marked record section
//                                              replaced (the rest read from SOURCE)
// OUT may be SOURCE itself. With --signatures FILE it writes instead a C++
// file that checks each export's declaration in the public header against
// the table (a build output of the protocol tests). Exit status 0, or 1
// with a message.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "program_table.h"

namespace {

using namespace talvane::program;

// The line that opens or follows each output's summary.
const char kWritten[] =
    "Written by talvane-program-gen from admin_client/protocol/program_table.h; do not edit.";

std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

// `items` after `head`, separated by ", " and wrapped at `width` columns,
// continuation lines indented by `indent`; `tail` after the last.
std::string wrapped(const std::string& head, const std::vector<std::string>& items,
                    const std::string& tail, size_t width, const std::string& indent) {
  std::string out;
  std::string line = head;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string piece = items[i] + (i + 1 < items.size() ? "," : tail);
    bool first = line.size() == head.size() && out.empty();
    std::string candidate = line + (first ? "" : " ") + piece;
    if (!first && candidate.size() > width) {
      out += line + "\n";
      line = indent + piece;
    } else {
      line = candidate;
    }
  }
  if (items.empty()) line += tail;
  return out + line + "\n";
}

// ---- the C and C++ outputs ----

std::string procedure_numbers() {
  std::ostringstream o;
  o << "// The admin program's procedures by name.\n// " << kWritten << "\n"
    << "#pragma once\n\n#include <cstdint>\n\nnamespace talvane {\n\n"
    << "enum Procedure : uint32_t {\n  kProcNull = 0,\n";
  for (const Procedure& p : kProcedures) o << "  kProc" << p.symbol << " = " << p.number << ",\n";
  o << "};\n\n}  // namespace talvane\n";
  return o.str();
}

std::string def_file() {
  std::ostringstream o;
  o << "LIBRARY admin_client.dll\nEXPORTS\n";
  for (const Export& e : kExports) o << "    " << e.name << "\n";
  return o.str();
}

std::string cpp_exports() {
  std::ostringstream o;
  o << "// Which method of the C++ layer reaches each export of the C library.\n"
    << "// " << kWritten << "\n"
    << "#ifndef TALVANE_ADMIN_EXPORTS_HPP\n#define TALVANE_ADMIN_EXPORTS_HPP\n\n"
    << "namespace talvane::admin {\n\n"
    << "struct ExportMethod {\n  const char* c_export;\n  const char* method;\n};\n\n"
    << "// clang-format off\ninline constexpr ExportMethod export_methods[] = {\n";
  // The remote exports, then the local ones: the free functions before the
  // life cycle, whose methods are Client's own.
  auto rows = [&o](bool remote, bool lifeCycle) {
    for (const Export& e : kExports) {
      if (e.remote != remote) continue;
      if (!remote && lifeCycle != (std::strstr(e.cppMethods[0], "Client") != nullptr)) continue;
      for (const char* m : e.cppMethods) {
        if (m != nullptr) o << "    {\"" << e.name << "\", \"" << m << "\"},\n";
      }
    }
  };
  rows(true, false);
  o << "    // Local exports: free functions, and the life cycle that Client holds.\n";
  rows(false, false);
  rows(false, true);
  o << "};\n// clang-format on\n\n}  // namespace talvane::admin\n\n"
    << "#endif /* TALVANE_ADMIN_EXPORTS_HPP */\n";
  return o.str();
}

std::string engine_calls() {
  std::ostringstream o;
  o << "/* The remote exports, their parameters and their arguments, as\n"
    << " * X(name, (parameters), (arguments)).\n"
    << " * " << kWritten << " */\n"
    << "#ifndef TALVANE_ENGINE_CALLS_H\n#define TALVANE_ENGINE_CALLS_H\n\n"
    << "/* clang-format off */\n#define TALVANE_ENGINE_REMOTE_CALLS(X) \\\n";
  std::vector<std::string> rows;
  for (const Export& e : kExports) {
    if (!e.remote) continue;
    std::vector<std::string> params, args;
    for (uint32_t i = 0; i < arg_count(e); ++i) {
      params.push_back(std::string(e.args[i].type) + " " + e.args[i].name);
      args.push_back(e.args[i].name);
    }
    rows.push_back("  X(" + std::string(e.name) + ", (" + join(params, ", ") + "), (" +
                   join(args, ", ") + "))");
  }
  o << join(rows, " \\\n") << "\n/* clang-format on */\n\n#endif /* TALVANE_ENGINE_CALLS_H */\n";
  return o.str();
}

// A build output, not checked in: a static_assert for each export that the
// public header declares it with the table's result and argument types.
std::string export_signatures() {
  std::ostringstream o;
  o << "// Each export as the public header declares it, against the program table.\n"
    << "// " << kWritten << "\n"
    << "#include <cstdint>\n#include <type_traits>\n\n#include \"talvane_admin.h\"\n\n";
  for (const Export& e : kExports) {
    std::vector<std::string> types;
    for (uint32_t i = 0; i < arg_count(e); ++i) types.push_back(e.args[i].type);
    o << "static_assert(std::is_same_v<decltype(&::" << e.name << "), " << e.result
      << " (TALVANE_ADMIN_CALL*)(" << join(types, ", ") << ")>,\n              \"" << e.name
      << " is declared as the program table says\");\n";
  }
  return o.str();
}

// ---- Python ----

std::string python_type(const Arg& a) {
  const std::string type = a.type;
  if (type == "const char*" && std::strcmp(a.name, "server") == 0) return "_S";
  if (type == "const char*" || type == "char*") return "_B";
  if (type == "int32_t") return "_I";
  if (type == "int16_t") return "_H";
  if (type == "uint32_t") return "_U";
  if (type == "int32_t*") return "_P";
  if (type == "uint32_t*") return "ctypes.POINTER(ctypes.c_uint32)";
  for (const EntryKind& k : kEntryKinds) {
    if (type == std::string(k.cType) + "*" || type == std::string("const ") + k.cType + "*")
      return std::string("ctypes.POINTER(") + k.cType + ")";
  }
  return "";
}

std::string python_exports(bool& ok) {
  std::ostringstream o;
  o << "\"\"\"The library's entry records, the prototypes of its exports and the methods\n"
    << "that reach them.\n\n"
    << kWritten << "\n"
    << "\"\"\"\n\n"
    << "import ctypes\nfrom typing import Any, Dict, List, Tuple\n\n"
    << "__all__ = [\"RightEntry\", \"RoleEntry\", \"RoleEntryEx\", \"PROTOTYPES\", "
       "\"REMOTE_EXPORTS\", \"EXPORTS\"]\n";
  for (const EntryKind& k : kEntryKinds) {
    uint32_t values = k.values[1] != nullptr ? 2 : 1;
    std::vector<std::string> fields = {"(\"name\", ctypes.c_char * " + std::to_string(k.nameUnits) +
                                       ")"};
    for (uint32_t i = 0; i < values; ++i)
      fields.push_back(std::string("(\"") + k.values[i] + "\", ctypes.c_int32)");
    o << "\n\nclass " << k.cType << "(ctypes.Structure):\n"
      << "    \"\"\"The library's " << k.cType << ": a " << k.nameUnits << "-byte name and "
      << (values == 1 ? "one value" : "two values") << " (" << k.nameUnits + 4 * values
      << " bytes).\"\"\"\n\n"
      << wrapped("    _fields_ = [", fields, "]", 99, "                ");
  }
  o << "\n\n";
  for (const EntryKind& k : kEntryKinds) {
    uint32_t values = k.values[1] != nullptr ? 2 : 1;
    o << "assert ctypes.sizeof(" << k.cType << ") == " << k.nameUnits + 4 * values << "\n";
  }
  o << "\n_S = ctypes.c_char_p  # the server's name\n_I = ctypes.c_int32\n_H = ctypes.c_int16\n"
    << "_U = ctypes.c_uint32\n_P = ctypes.POINTER(ctypes.c_int32)\n"
    << "_B = ctypes.c_char_p  # a caller buffer or a text to send\n\n"
    << "# Every export: (name, argument types). Each returns int32 except the message one.\n"
    << "PROTOTYPES: List[Tuple[str, List[Any]]] = [\n";
  for (const Export& e : kExports) {
    std::vector<std::string> types;
    for (uint32_t i = 0; i < arg_count(e); ++i) {
      std::string t = python_type(e.args[i]);
      if (t.empty()) {
        std::cerr << "talvane-program-gen: no Python type for " << e.args[i].type << "\n";
        ok = false;
      }
      types.push_back(t);
    }
    o << wrapped("    (\"" + std::string(e.name) + "\", [", types, "]),", 99, "        ");
  }
  o << "]\n\n#: The remote exports: the engine runs each on a context, as "
       "talvane_engine_<name>.\n";
  std::vector<std::string> remote;
  for (const Export& e : kExports) {
    if (e.remote) remote.push_back(quoted(e.name));
  }
  o << wrapped("REMOTE_EXPORTS: Tuple[str, ...] = (", remote, ")", 99, "                  ");
  o << "\n#: Which Client method (or module function) reaches each export of the library.\n"
    << "EXPORTS: Dict[str, str] = {\n";
  for (bool remote : {false, true}) {
    for (const Export& e : kExports) {
      if (e.remote == remote) o << "    \"" << e.name << "\": \"" << e.pythonMethod << "\",\n";
    }
  }
  o << "}\n";
  return o.str();
}

// ---- the dissector ----

const char kLuaBegin[] = "-- BEGIN program table";
const char kLuaEnd[] = "-- END program table";

void lua_item(std::vector<std::string>& out, const Field& f) {
  switch (f.item) {
    case Item::kEnd:
      return;
    case Item::kInt32:
    case Item::kLength:
    case Item::kInt16:
      out.push_back("{\"int\", " + quoted(f.name) + "}");
      return;
    case Item::kReserved:
      out.push_back("{\"reserved\"}");
      return;
    case Item::kOptionalInt:
      out.push_back("{\"opt\", " + quoted(f.name) + "}");
      return;
    case Item::kText:
      out.push_back("{\"text\", " + quoted(f.name) + ", " + quoted(f.bound) + "}");
      return;
    case Item::kReplyText: {
      std::string item =
          "{\"rtext\", " + quoted(f.name) + ", " + quoted(f.bound) + ", room = " + quoted(f.room);
      if (f.rule == Rule::kRefused) item += ", itemRoom = true";
      if (f.packed) item += ", packed = true";
      out.push_back(item + "}");
      return;
    }
    case Item::kEntries: {
      std::string item = "{\"entries\", " + quoted(f.bound) + ", " + quoted(f.entry);
      if (f.room != nullptr) item += ", room = " + quoted(f.room);
      out.push_back(item + "}");
      return;
    }
    case Item::kCredentialLengths:
      out.push_back("{\"int\", \"callerDomainLength\"}");
      out.push_back("{\"int\", \"callerUserLength\"}");
      return;
    case Item::kCredentialBody:
      out.push_back("{\"reserved\"}");
      out.push_back("{\"text\", \"callerDomain\", \"callerDomainLength\", base64 = true}");
      out.push_back("{\"text\", \"callerUser\", \"callerUserLength\", base64 = true}");
      return;
    case Item::kDefinitionLengths:
      for (const char* t : kDefinitionTextNames)
        out.push_back("{\"int\", \"" + std::string(t) + "Length\"}");
      return;
    case Item::kDefinitionTexts:
      for (const char* t : kDefinitionTextNames)
        out.push_back("{\"text\", " + quoted(t) + ", \"" + t + "Length\"}");
      return;
  }
}

std::string lua_section() {
  std::ostringstream o;
  o << kLuaBegin << "\n-- " << kWritten << "\n\n"
    << "-- List entries: the name as a fixed vector of characters, then integers.\n"
    << "local entry_kinds = {\n";
  for (const EntryKind& k : kEntryKinds) {
    std::vector<std::string> values;
    for (const char* v : k.values) {
      if (v != nullptr) values.push_back(quoted(v));
    }
    o << "  " << k.name << " = {units = " << k.nameUnits << ", values = {" << join(values, ", ")
      << "}},\n";
  }
  o << "}\n\nlocal R = {}\n";
  for (const Record& r : kRecords) {
    std::vector<std::string> items;
    for (uint32_t i = 0; i < field_count(r); ++i) lua_item(items, r.fields[i]);
    if (items.empty()) {
      o << "R." << r.name << " = {}\n";
      continue;
    }
    o << wrapped("R." + std::string(r.name) + " = {", items, "}", 99, "  ");
  }
  o << "\n-- number = {name, call record, reply record}\nlocal admin_procedures = {\n"
    << "  [0] = {\"NULL\", R.void, R.void},\n";
  for (const Procedure& p : kProcedures) {
    o << "  [" << p.number << "] = {\"" << p.name << "\", R." << p.call << ", R." << p.reply
      << "},\n";
  }
  o << "}\n\n" << kLuaEnd << "\n";
  return o.str();
}

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return static_cast<bool>(in) || in.eof();
}

// The dissector with its marked section made anew.
bool lua_file(const std::string& source, std::string& out) {
  std::string text;
  if (!read_file(source, text)) {
    std::cerr << "talvane-program-gen: cannot read " << source << "\n";
    return false;
  }
  size_t begin = text.find(kLuaBegin);
  size_t end = begin == std::string::npos ? begin : text.find(kLuaEnd, begin);
  size_t after = end == std::string::npos ? end : text.find('\n', end);
  if (after == std::string::npos) {
    std::cerr << "talvane-program-gen: " << source << " has no marked program table section\n";
    return false;
  }
  out = text.substr(0, begin) + lua_section() + text.substr(after + 1);
  return true;
}

bool write_file(const std::string& path, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "talvane-program-gen: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--signatures") == 0)
    return write_file(argv[2], export_signatures()) ? 0 : 1;
  if (argc != 3) {
    std::cerr << "usage: talvane-program-gen SOURCE-TREE OUT-TREE\n"
              << "       talvane-program-gen --signatures FILE\n";
    return 1;
  }
  const std::string source = argv[1];
  const std::string out = argv[2];
  bool ok = true;
  std::string lua;
  ok = lua_file(source + "/tools/wireshark/talvane_admin.lua", lua) && ok;
  const std::string python = python_exports(ok);
  if (!ok) return 1;
  const std::pair<const char*, std::string> files[] = {
      {"admin_client/protocol/procedure_numbers.h", procedure_numbers()},
      {"admin_client/admin_client.def", def_file()},
      {"admin_client/include/talvane_admin_exports.hpp", cpp_exports()},
      {"engine/include/talvane_engine_calls.h", engine_calls()},
      {"python/talvane_admin/_exports.py", python},
      {"tools/wireshark/talvane_admin.lua", lua},
  };
  for (const auto& [path, text] : files) ok = write_file(out + "/" + path, text) && ok;
  return ok ? 0 : 1;
}
