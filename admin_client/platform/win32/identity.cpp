// Caller identity: the account of the calling thread's token (or of the
// process token when the thread is not impersonating), with the registry
// names as the fallback where the thread-token call is not implemented.

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "../../include/talvane_admin.h"  // the result codes
#include "../platform.h"

namespace {

constexpr DWORD kNameRoom = 256;  // caller buffers, NUL included

constexpr int32_t kLegacyIdentity = TALVANE_ADMIN_E_LEGACY_IDENTITY;
constexpr int32_t kProcessToken = TALVANE_ADMIN_E_PROCESS_TOKEN;
constexpr int32_t kThreadToken = TALVANE_ADMIN_E_THREAD_TOKEN;
constexpr int32_t kTokenInfo = TALVANE_ADMIN_E_TOKEN_INFO;
constexpr int32_t kNoMemory = TALVANE_ADMIN_E_NO_MEMORY;
constexpr int32_t kAccountLookup = TALVANE_ADMIN_E_ACCOUNT_LOOKUP;

// Zero means no forced error, and the real call is made.
std::atomic<uint32_t> forced_thread_token_error{0};

// An empty name has length 1, because the lengths count the NUL.
void set_empty(char* domain, int32_t* domainLength, char* user, int32_t* userLength) {
  domain[0] = '\0';
  *domainLength = 1;
  user[0] = '\0';
  *userLength = 1;
}

// The length written includes the NUL: "ACME" gives 5. The room of the target is not checked, so a
// caller's buffer must hold kNameRoom bytes, the most a source here can fill.
void copy_out(const char* from, char* to, int32_t* length) {
  size_t size = std::strlen(from) + 1;
  std::memcpy(to, from, size);
  *length = static_cast<int32_t>(size);
}

BOOL open_thread_token(HANDLE* token) {
  uint32_t forced = forced_thread_token_error.load();
  if (forced != 0) {
    // The forced code goes through SetLastError so that the caller's switch on GetLastError takes
    // the same branch as for a real failure.
    SetLastError(forced);
    return FALSE;
  }
  return OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, token);
}

// Reads one registry value under HKEY_LOCAL_MACHINE into `out`, cut to end
// within the buffer. Found when the read succeeds with more than 1 byte.
bool read_machine_value(const char* key, const char* value, char (&out)[kNameRoom]) {
  // Clearing first matters because a registry string may be stored without its NUL; the zeros
  // after it then end the text.
  std::memset(out, 0, sizeof out);
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return false;
  }
  // Holds the room on the way in and the bytes stored on the way out. A value of more than 256
  // bytes fails the query and counts as not found.
  DWORD size = sizeof out;
  LONG rc = RegQueryValueExA(handle, value, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(handle);
  out[kNameRoom - 1] = '\0';
  // An empty string takes 1 byte, its NUL, so it counts as not found and the caller can try its
  // next source.
  return rc == ERROR_SUCCESS && size > 1;
}

}  // namespace

// Finds a token, reads its user SID and turns that into names. Both outputs start empty and are
// filled only after the last step succeeds, so each error return leaves empty names with length 1.
int32_t talvane_admin_lookup_identity(char* domain, int32_t* domainLength, char* user,
                                      int32_t* userLength) {
  set_empty(domain, domainLength, user, userLength);

  HANDLE token = nullptr;
  if (!open_thread_token(&token)) {
    switch (GetLastError()) {
      // The normal case for a thread that is not impersonating: the process token then stands in
      // for the thread's.
      case ERROR_NO_TOKEN:
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
          return kProcessToken;
        }
        break;
      case ERROR_CALL_NOT_IMPLEMENTED:
        return talvane_admin_legacy_identity(domain, domainLength, user, userLength);
      default:
        return kThreadToken;
    }
  }

  DWORD size = 0;
  // A sizing call with no buffer, expected to fail with ERROR_INSUFFICIENT_BUFFER and leave the
  // needed bytes in size. Success or another error gives no usable size, so both end the lookup.
  if (GetTokenInformation(token, TokenUser, nullptr, 0, &size) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    CloseHandle(token);
    return kTokenInfo;
  }
  void* info = std::malloc(size);
  if (info == nullptr) {
    CloseHandle(token);
    return kNoMemory;
  }
  if (!GetTokenInformation(token, TokenUser, info, size, &size)) {
    CloseHandle(token);
    std::free(info);
    return kTokenInfo;
  }
  CloseHandle(token);

  char userName[kNameRoom];
  char domainName[kNameRoom];
  DWORD userRoom = kNameRoom;
  DWORD domainRoom = kNameRoom;
  SID_NAME_USE use;
  // The SID pointer leads into the info block, so info must stay allocated until this call
  // returns. The token is no longer needed by then. A name too long for its 256-character buffer
  // makes the call fail.
  if (!LookupAccountSidA(nullptr, static_cast<TOKEN_USER*>(info)->User.Sid, userName, &userRoom,
                         domainName, &domainRoom, &use)) {
    std::free(info);
    return kAccountLookup;
  }
  std::free(info);
  copy_out(domainName, domain, domainLength);
  copy_out(userName, user, userLength);
  return 0;
}

// Needs both a domain and a user name. The domain comes from the first key that has one, with the
// workgroup as second choice; if either name is missing, both outputs are set empty, so a caller
// never gets half an identity.
int32_t talvane_admin_legacy_identity(char* domain, int32_t* domainLength, char* user,
                                      int32_t* userLength) {
  char domainName[kNameRoom];
  char userName[kNameRoom];
  bool haveDomain =
      read_machine_value("System\\CurrentControlSet\\Services\\MSNP32\\NetworkProvider",
                         "AuthenticatingAgent", domainName);
  if (!haveDomain) {
    haveDomain = read_machine_value("System\\CurrentControlSet\\Services\\VxD\\VNETSUP",
                                    "Workgroup", domainName);
  }
  bool haveUser = read_machine_value("Network\\logon", "username", userName);
  if (!haveDomain || !haveUser) {
    set_empty(domain, domainLength, user, userLength);
    return kLegacyIdentity;
  }
  copy_out(domainName, domain, domainLength);
  copy_out(userName, user, userLength);
  return 0;
}

namespace talvane::platform::testing {
// Holds for all threads until 0 is stored again.
void force_thread_token_error(uint32_t error) { forced_thread_token_error.store(error); }
}  // namespace talvane::platform::testing
