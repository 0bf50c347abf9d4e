#include "core/identity.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform = talvane::platform;

namespace {
char* heap_copy(const char* name, int32_t size) {
  char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  if (copy != nullptr) std::memcpy(copy, name, static_cast<size_t>(size));
  return copy;
}
}  // namespace

int32_t talvane_admin_refresh_identity() {
  char domain[256];
  char user[256];
  int32_t domainLength = 1;
  int32_t userLength = 1;
  // A refresh replaces both values; an old one is not left behind.
  std::free(platform::domain_slot());
  std::free(platform::user_slot());
  if (talvane_admin_lookup_identity(domain, &domainLength, user, &userLength) == 0) {
    platform::set_domain_slot(heap_copy(domain, domainLength));
    platform::set_user_slot(heap_copy(user, userLength));
  } else {
    platform::set_domain_slot(nullptr);
    platform::set_user_slot(nullptr);
  }
  return 0;
}

void talvane_admin_caller_names(const char** domain, const char** user) {
  // One refresh when either value is missing, and both read after it: a
  // refresh frees both old values, so none may be held across it.
  if (platform::domain_slot() == nullptr || platform::user_slot() == nullptr)
    talvane_admin_refresh_identity();
  *domain = platform::domain_slot();
  *user = platform::user_slot();
}

const char* talvane_admin_domain_name() {
  if (platform::domain_slot() == nullptr) talvane_admin_refresh_identity();
  return platform::domain_slot();
}

const char* talvane_admin_user_name() {
  if (platform::user_slot() == nullptr) talvane_admin_refresh_identity();
  return platform::user_slot();
}
