/*
 * Keeps two tables, one from procedure number to handler entry and one of reset functions, which
 * registration calls fill and the look-ups then read. Each table is a function-local static, so it
 * is constructed on first use, whatever order the registering files initialise in. An unregistered
 * number yields a null pointer or false.
 */
#include "registry.h"

#include <map>
#include <vector>

namespace sim {
namespace {

struct Entry {
  Access access;
  Handler handler;
  Refusal refusal;
};

std::map<uint32_t, Entry>& handlers() {
  static std::map<uint32_t, Entry> table;
  return table;
}

std::vector<void (*)()>& resets() {
  static std::vector<void (*)()> list;
  return list;
}

}  // namespace

bool add_handler(uint32_t procedure, Access access, Handler handler, Refusal refusal) {
  // A second registration under the same number replaces the first.
  handlers()[procedure] = Entry{access, handler, refusal};
  return true;
}

Handler find_handler(uint32_t procedure) {
  auto it = handlers().find(procedure);
  return it == handlers().end() ? nullptr : it->second.handler;
}

Refusal find_refusal(uint32_t procedure) {
  auto it = handlers().find(procedure);
  return it == handlers().end() ? nullptr : it->second.refusal;
}

bool writes(uint32_t procedure) {
  auto it = handlers().find(procedure);
  return it != handlers().end() && it->second.access == Access::kWrites;
}

bool add_reset(void (*reset)()) {
  resets().push_back(reset);
  return true;
}

void reset_all() {
  for (auto reset : resets()) reset();
}

}  // namespace sim
