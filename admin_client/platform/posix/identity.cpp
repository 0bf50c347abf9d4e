// Caller identity: the user is the account of the calling thread's
// effective uid, the domain the machine's short host name.

#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "../../include/talvane_admin.h"  // the result codes
#include "../platform.h"

namespace {

constexpr size_t kNameRoom = 256;  // caller buffers, NUL included
constexpr size_t kPasswdBufferCap = size_t{1} << 20;

constexpr int32_t kLegacyIdentity = TALVANE_ADMIN_E_LEGACY_IDENTITY;
constexpr int32_t kNoMemory = TALVANE_ADMIN_E_NO_MEMORY;
constexpr int32_t kAccountLookup = TALVANE_ADMIN_E_ACCOUNT_LOOKUP;

void set_empty(char* domain, int32_t* domainLength, char* user, int32_t* userLength) {
  domain[0] = '\0';
  *domainLength = 1;
  user[0] = '\0';
  *userLength = 1;
}

bool fits(size_t length) { return length > 0 && length < kNameRoom; }

// Copies the short host name (up to the first dot) into `out`.
bool short_host_name(char* out) {
  char host[kNameRoom + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) {
    return false;
  }
  size_t length = std::strcspn(host, ".");
  if (!fits(length)) {
    return false;
  }
  std::memcpy(out, host, length);
  out[length] = '\0';
  return true;
}

// Copies the account name of `uid` into `out`; 0 or a lookup code.
int32_t account_name(uid_t uid, char* out) {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 1024;
  for (;;) {
    char* buffer = static_cast<char*>(std::malloc(size));
    if (buffer == nullptr) {
      return kNoMemory;
    }
    struct passwd entry;
    struct passwd* found = nullptr;
    int rc = getpwuid_r(uid, &entry, buffer, size, &found);
    if (rc == ERANGE && size < kPasswdBufferCap) {
      std::free(buffer);
      size *= 2;
      continue;
    }
    int32_t result = kAccountLookup;
    if (rc == 0 && found != nullptr && found->pw_name != nullptr) {
      size_t length = std::strlen(found->pw_name);
      if (fits(length)) {
        std::memcpy(out, found->pw_name, length + 1);
        result = 0;
      }
    }
    std::free(buffer);
    return result;
  }
}

}  // namespace

int32_t talvane_admin_lookup_identity(char* domain, int32_t* domainLength, char* user,
                                      int32_t* userLength) {
  set_empty(domain, domainLength, user, userLength);
  // The kernel's credentials of this thread, which may differ from those of
  // the other threads when a thread changed its own.
  uid_t uid = static_cast<uid_t>(syscall(SYS_geteuid));
  char userName[kNameRoom];
  int32_t rc = account_name(uid, userName);
  if (rc != 0) {
    return rc;
  }
  char domainName[kNameRoom];
  if (!short_host_name(domainName)) {
    return kAccountLookup;
  }
  size_t domainSize = std::strlen(domainName) + 1;
  size_t userSize = std::strlen(userName) + 1;
  std::memcpy(domain, domainName, domainSize);
  std::memcpy(user, userName, userSize);
  *domainLength = static_cast<int32_t>(domainSize);
  *userLength = static_cast<int32_t>(userSize);
  return 0;
}

// There is no registry to fall back on.
int32_t talvane_admin_legacy_identity(char* domain, int32_t* domainLength, char* user,
                                      int32_t* userLength) {
  set_empty(domain, domainLength, user, userLength);
  return kLegacyIdentity;
}

namespace talvane::platform::testing {
void force_thread_token_error(uint32_t) {}
}  // namespace talvane::platform::testing
