/*
 * Checks the account and domain names that the identity lookup writes into its callers' buffers,
 * together with the lengths and result codes. Outside Windows the expected names come from the
 * system's host name and account database, and one test gives a single thread another effective
 * uid while the main thread looks up its own. On Windows a test hook forces the error of the
 * thread token call, which selects between the token's account, a failure and names read from the
 * registry. Failed lookups must leave both names empty with matching lengths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform.h"

#ifdef _WIN32
#include <windows.h>

#include <optional>
#include <utility>
#include <vector>
#else
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace {

namespace testing_seam = talvane::platform::testing;

// Buffers as the library's callers pass them, filled with junk so that a
// failure that forgets to clear them shows.
struct Identity {
  Identity() {
    std::memset(domain, 'Z', sizeof domain);
    std::memset(user, 'Z', sizeof user);
  }
  int32_t lookup() {
    return talvane_admin_lookup_identity(domain, &domainLength, user, &userLength);
  }
  int32_t legacy() {
    return talvane_admin_legacy_identity(domain, &domainLength, user, &userLength);
  }

  char domain[256];
  char user[256];
  // Differs from 1, the length expected with an empty name, so a length left untouched by a
  // failure shows up.
  int32_t domainLength = 77;
  int32_t userLength = 77;
};

// Lengths count the closing NUL: "alice" must come with 6 and an empty name with 1.
void expect_names(const Identity& id, const std::string& domain, const std::string& user) {
  EXPECT_EQ(std::string(id.domain), domain);
  EXPECT_EQ(id.domainLength, static_cast<int32_t>(domain.size() + 1));
  EXPECT_EQ(std::string(id.user), user);
  EXPECT_EQ(id.userLength, static_cast<int32_t>(user.size() + 1));
}

void expect_empty(const Identity& id) { expect_names(id, "", ""); }

#ifndef _WIN32

// The array is zeroed and its last byte withheld from gethostname, so the name ends in a NUL even
// if it was cut off. A name without a dot is kept whole, since find then gives npos.
std::string short_host_name() {
  char host[512] = {};
  EXPECT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string name(host);
  return name.substr(0, name.find('.'));
}

// Gives an empty string for a uid without an entry. The name is copied at once because getpwuid
// may reuse its storage on the next call.
std::string account_name(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : "";
}

TEST(PlatformIdentity, EffectiveAccountAndShortHostName) {
  Identity id;
  ASSERT_EQ(id.lookup(), 0);
  expect_names(id, short_host_name(), account_name(geteuid()));
}

// Looks up the identity on a thread that changed only its own effective
// uid, while the main thread looks up its own in the meantime.
class SwitchedThread {
 public:
  explicit SwitchedThread(uid_t uid) : uid_(uid) {}

  // The thread holds its changed uid until main_done_ is set, so the main thread's lookup falls
  // inside that time. Use an object for one run only: the two flags are never cleared, and a
  // second run would not wait.
  void run(Identity& main_identity) {
    std::thread thread([this] {
      // A direct system call changes the calling thread alone, whereas the C library's setresuid
      // applies the change to the whole process. The -1 arguments leave the real and saved uids as
      // they are, and the saved uid of 0 is what lets the thread return to root below.
      switched_ = syscall(SYS_setresuid, -1, uid_, -1) == 0;
      result_ = thread_identity_.lookup();
      signal(looked_up_);
      wait(main_done_);
      restored_ = syscall(SYS_setresuid, -1, 0, -1) == 0;
    });
    wait(looked_up_);
    main_result_ = main_identity.lookup();
    signal(main_done_);
    thread.join();
  }

  // Written without the lock, so read these only after run has returned and the thread is joined.
  // The results start at 1, which no case expects.
  bool switched_ = false;
  bool restored_ = false;
  int32_t result_ = 1;
  int32_t main_result_ = 1;
  Identity thread_identity_;

 private:
  // The flag changes under the mutex, so a waiter cannot miss the notification between testing the
  // flag and going to sleep.
  void signal(bool& flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    flag = true;
    changed_.notify_all();
  }
  void wait(bool& flag) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return flag; });
  }

  uid_t uid_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool looked_up_ = false;
  bool main_done_ = false;
};

// Searches upwards from a high number until the account database has no entry, so the case does
// not depend on one fixed uid being free.
uid_t uid_without_account() {
  uid_t uid = 4000000;
  while (getpwuid(uid) != nullptr) {
    ++uid;
  }
  return uid;
}

TEST(PlatformIdentity, ThreadWithItsOwnEffectiveUidGetsItsOwnAccount) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "changing a thread's effective uid needs root";
  }
  const std::string root_name = account_name(0);
  const std::string host = short_host_name();
  struct Case {
    const char* name;
    uid_t uid;
    int32_t result;
    std::string user;
  };
  const Case cases[] = {
      {"an account of its own", 65534, 0, account_name(65534)},
      {"a uid with no account", uid_without_account(), -117, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case that expects success needs a named account; on a system without one this stops with
    // a clear message instead of comparing against an empty name.
    ASSERT_TRUE(c.result != 0 || !c.user.empty()) << "uid " << c.uid << " has no account here";
    SwitchedThread thread(c.uid);
    Identity main_identity;
    thread.run(main_identity);
    ASSERT_TRUE(thread.switched_);
    EXPECT_TRUE(thread.restored_);
    EXPECT_EQ(thread.result_, c.result);
    // With -117 the domain must be empty too, although the host name itself could be found.
    expect_names(thread.thread_identity_, c.result == 0 ? host : "", c.user);
    EXPECT_EQ(thread.main_result_, 0);
    expect_names(main_identity, host, root_name);
  }
}

TEST(PlatformIdentity, NoRegistryToFallBackOn) {
  Identity id;
  EXPECT_EQ(id.legacy(), -112);
  expect_empty(id);
}

#else

std::string user_name() {
  char name[256] = {};
  DWORD size = sizeof name;
  EXPECT_TRUE(GetUserNameA(name, &size));
  return name;
}

class TokenIdentity : public ::testing::Test {
 protected:
  // The forced error outlives a single lookup, so it is reset here to keep it out of later tests.
  void TearDown() override { testing_seam::force_thread_token_error(0); }
};

TEST_F(TokenIdentity, AccountOfTheTokenAndItsFailures) {
  Identity reference;
  ASSERT_EQ(reference.lookup(), 0);
  EXPECT_STRNE(reference.domain, "");
  EXPECT_EQ(std::string(reference.user), user_name());
  // The names are compared with themselves, so what this adds is the check of the two lengths.
  expect_names(reference, reference.domain, reference.user);

  struct Case {
    const char* name;
    uint32_t error;
    int32_t result;
  };
  const Case cases[] = {
      {"no thread token: the process token", ERROR_NO_TOKEN, 0},
      {"thread token refused", ERROR_ACCESS_DENIED, -114},
      {"thread token handle invalid", ERROR_INVALID_HANDLE, -114},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_seam::force_thread_token_error(c.error);
    Identity id;
    EXPECT_EQ(id.lookup(), c.result);
    if (c.result == 0) {
      expect_names(id, reference.domain, reference.user);
    } else {
      expect_empty(id);
    }
  }
}

struct MachineValue {
  std::string bytes;
  DWORD type;
};

// A string value with its NUL, as the registry normally holds it.
MachineValue text(const char* s) { return {std::string(s, std::strlen(s) + 1), REG_SZ}; }

// Bytes without a NUL. Stored as binary: reading a string value back adds
// a NUL, which would no longer fit the buffer.
MachineValue raw(std::string bytes) { return {std::move(bytes), REG_BINARY}; }

// Registry values written under HKEY_LOCAL_MACHINE for one case; keys and
// values it made are removed again at the end.
class MachineValues {
 public:
  MachineValues() = default;
  // A copy would delete the same values and keys a second time, and its destructor's checks would
  // fail.
  MachineValues(const MachineValues&) = delete;
  MachineValues& operator=(const MachineValues&) = delete;
  ~MachineValues() {
    for (const auto& [path, name] : values_) {
      HKEY key;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key) ==
          ERROR_SUCCESS) {
        EXPECT_EQ(RegDeleteValueA(key, name.c_str()), ERROR_SUCCESS) << path << "\\" << name;
        RegCloseKey(key);
      }
    }
    // Newest first, because RegDeleteKeyA refuses a key that still has subkeys, and a parent was
    // recorded before its children.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, it->c_str()), ERROR_SUCCESS) << *it;
    }
  }

  // Creates the path one level at a time, since the disposition only speaks of the last key of a
  // call. "Network\\logon" is opened as "Network" and then in full; just the levels reported as
  // new are noted for removal. After a false result the destructor still removes the keys made so
  // far.
  bool set(const std::string& path, const char* name, const MachineValue& value) {
    HKEY key = nullptr;
    for (size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
      std::string prefix = path.substr(0, end);
      DWORD disposition = 0;
      if (key != nullptr) {
        RegCloseKey(key);
      }
      if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, prefix.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &key, &disposition) != ERROR_SUCCESS) {
        return false;
      }
      if (disposition == REG_CREATED_NEW_KEY) {
        created_.push_back(prefix);
      }
      if (end == std::string::npos) {
        break;
      }
    }
    LONG rc =
        RegSetValueExA(key, name, 0, value.type, reinterpret_cast<const BYTE*>(value.bytes.data()),
                       static_cast<DWORD>(value.bytes.size()));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
      return false;
    }
    // Noted only once written, as the destructor expects to find and delete each value listed.
    values_.emplace_back(path, name);
    return true;
  }

 private:
  std::vector<std::string> created_;
  std::vector<std::pair<std::string, std::string> > values_;
};

const char kAgentKey[] = "System\\CurrentControlSet\\Services\\MSNP32\\NetworkProvider";
const char kWorkgroupKey[] = "System\\CurrentControlSet\\Services\\VxD\\VNETSUP";
const char kLogonKey[] = "Network\\logon";

TEST_F(TokenIdentity, RegistryNamesWhereTheThreadTokenCallIsMissing) {
  struct Case {
    const char* name;
    // An empty optional leaves the value unwritten, whereas text("") writes one lone NUL byte; the
    // cases tell these two apart.
    std::optional<MachineValue> agent;
    std::optional<MachineValue> workgroup;
    std::optional<MachineValue> username;
    int32_t result;
    std::string domain;
    std::string user;
  };
  const Case cases[] = {
      {"agent before workgroup", text("AGENTDOM"), text("WORKGRP"), text("alice"), 0, "AGENTDOM",
       "alice"},
      {"workgroup without agent", std::nullopt, text("WORKGRP"), text("alice"), 0, "WORKGRP",
       "alice"},
      {"a one-byte agent counts as none", text(""), text("WORKGRP"), text("alice"), 0, "WORKGRP",
       "alice"},
      {"names filling the buffer end within it", raw(std::string(256, 'd')), std::nullopt,
       raw(std::string(256, 'u')), 0, std::string(255, 'd'), std::string(255, 'u')},
      {"no username", text("AGENTDOM"), text("WORKGRP"), std::nullopt, -112, "", ""},
      {"a one-byte username", text("AGENTDOM"), std::nullopt, text(""), -112, "", ""},
      {"no domain", std::nullopt, std::nullopt, text("alice"), -112, "", ""},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, -112, "", ""},
  };
  // This error, unlike those in the token test, makes the lookup take its names from the registry.
  // The fixture's TearDown lifts it again.
  testing_seam::force_thread_token_error(ERROR_CALL_NOT_IMPLEMENTED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that one case's values are gone before the next begins, even
    // when an assertion leaves the test early.
    MachineValues values;
    if (c.agent) {
      ASSERT_TRUE(values.set(kAgentKey, "AuthenticatingAgent", *c.agent));
    }
    if (c.workgroup) {
      ASSERT_TRUE(values.set(kWorkgroupKey, "Workgroup", *c.workgroup));
    }
    if (c.username) {
      ASSERT_TRUE(values.set(kLogonKey, "username", *c.username));
    }
    Identity id;
    EXPECT_EQ(id.lookup(), c.result);
    // In the 256-byte case each name must come back as 255 characters with length 256, the last
    // byte going to the NUL. Where only one of the two names is usable, both must be empty.
    expect_names(id, c.domain, c.user);
  }
}

#endif

}  // namespace
