// The C++ layer against the simulator: every remote export through its
// method, growing room, errors, and exclusive use as an object.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "sim_control.h"
#include "talvane_admin.hpp"

namespace ta = talvane::admin;

namespace {

// The exports of admin_client.def, generated at configure time.
const char* const kDefExports[] = {
#include "def_exports.inc"
};

// Gives each test a client on the loopback address and a simulator put back to its starting state,
// before and after, so that locks, lists and accounts set by one test do not reach the next. The
// client is a member, so it is built before SetUp runs.
class CppClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so without a simulator the tests
    // stop here rather than fail call by call.
    ASSERT_NE(testsupport::sim_port(), 0) << "needs the simulator";
    ASSERT_TRUE(testsupport::sim_reset());
  }
  void TearDown() override { testsupport::sim_reset(); }

  ta::Client client{testsupport::kLoopback};
};

// Gives the code of the ta::Error that f throws, or 0 when it throws nothing. Other exceptions,
// such as std::invalid_argument, pass through to the test.
int32_t code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ta::Error& e) {
    return e.code();
  }
  return 0;
}

bool has_role(const std::vector<ta::Role>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const ta::Role& r) { return r.name == name; });
}

// One use of each method, with a check of what it did.
std::map<std::string, std::function<void(const ta::Client&)>> uses() {
  using C = const ta::Client&;
  // The keys must equal the method names in ta::export_methods, which is how the test below finds
  // them. Each entry may count on a freshly reset simulator, but not on what another entry did.
  return {
      {"version", [](C c) { EXPECT_EQ(c.version(), 2); }},
      {"version_raw", [](C c) { EXPECT_EQ(c.version_raw() & ~(1 << 28), 2); }},
      {"system_account",
       [](C c) {
         // After a reset no system account is set, and asking for one is an error rather than an
         // empty answer.
         EXPECT_EQ(code_of([&] { c.system_account(); }), TALVANE_ADMIN_E_SYSTEM_ACCOUNT_OPEN);
       }},
      {"set_system_account",
       [](C c) {
         c.set_system_account("LAB", "operator");
         ta::Account a = c.system_account();
         EXPECT_EQ(a.domain, "LAB");
         EXPECT_EQ(a.user, "operator");
       }},
      {"service_account",
       [](C c) {
         ta::Account a = c.service_account();
         // Domain and user are joined by a single backslash, so one comparison covers both.
         EXPECT_EQ(a.domain + "\\" + a.user, "SIMHOST\\tasksrv");
       }},
      {"start_database", [](C c) { c.start_database(); }},
      {"stop_database", [](C c) { c.stop_database(); }},
      {"start_database_from_cluster", [](C c) { c.start_database_from_cluster(); }},
      {"stop_database_from_cluster", [](C c) { c.stop_database_from_cluster(); }},
      {"in_failover_cluster", [](C c) { EXPECT_FALSE(c.in_failover_cluster()); }},
      {"all_statuses",
       [](C c) {
         // The fields are checked against the word they came from, whatever it holds: a word of 11
         // (binary 1011) gives bit0 1, bits1_to_2 1 and bit3 1.
         ta::StatusWord s = c.all_statuses();
         EXPECT_EQ(s.bit0, s.word & 1);
         EXPECT_EQ(s.bits1_to_2, (s.word >> 1) & 3);
         EXPECT_EQ(s.bit3, (s.word >> 3) & 1);
       }},
      {"database_status", [](C c) { EXPECT_EQ(c.database_status(), 1); }},
      {"state",
       [](C c) {
         c.set_state(7);
         EXPECT_EQ(c.state(), 7);
       }},
      {"set_state",
       [](C c) {
         c.set_state(3);
         EXPECT_EQ(c.state(), 3);
       }},
      {"take_exclusive_use",
       [](C c) {
         // The lock must stay in a named object: a temporary would give the use back at once, and
         // the second take would then succeed.
         auto lock = c.take_exclusive_use();
         EXPECT_TRUE(lock.held());
         EXPECT_EQ(code_of([&] { (void)c.take_exclusive_use(); }), TALVANE_ADMIN_E_ALREADY_LOCKED);
       }},
      {"give_back_exclusive_use",
       [](C c) {
         auto lock = c.take_exclusive_use();
         // Goes by the id, past the lock object, so it is the next take that shows the server has
         // let go.
         c.give_back_exclusive_use(lock.lock_id());
         auto again = c.take_exclusive_use();  // free once more
         again.release();
       }},
      {"stop_external_tasks", [](C c) { c.stop_external_tasks(); }},
      {"unmap_programs", [](C c) { c.unmap_programs(); }},
      {"stop_subsystem",
       [](C c) {
         c.stop_subsystem("SCHEDULER");
         // The list is one text in which a tab stands between the name and the state, so the
         // search ties the state to this subsystem.
         EXPECT_NE(c.subsystem_list().find("SCHEDULER\tstopped"), std::string::npos);
       }},
      {"start_task",
       [](C c) {
         c.start_task("REPORTS");
         EXPECT_NE(c.task_list().find("REPORTS\trunning"), std::string::npos);
       }},
      {"stop_task",
       [](C c) {
         c.stop_task("JOURNAL");
         EXPECT_NE(c.task_list().find("JOURNAL\tstopped"), std::string::npos);
       }},
      {"task_list", [](C c) { EXPECT_NE(c.task_list().find("CLOCK"), std::string::npos); }},
      {"subsystem_list",
       [](C c) { EXPECT_NE(c.subsystem_list().find("NOTIFY"), std::string::npos); }},
      {"run_task",
       [](C c) {
         c.run_task({"ADHOC", "adhoc.exe -once", {}});
         // The same task with an empty command line is refused.
         EXPECT_EQ(code_of([&] {
                     c.run_task({"ADHOC", "", {}});
                   }),
                   TALVANE_ADMIN_E_NO_COMMAND_LINE);
       }},
      {"add_task",
       [](C c) {
         c.add_task({"EXTRA", "extra.exe", {std::string("auto")}});
         // The tab after the name keeps a longer name such as EXTRA2 from matching.
         EXPECT_NE(c.task_list().find("EXTRA\t"), std::string::npos);
         // The second argument is the place in the list, and 0 is not accepted as one.
         EXPECT_EQ(code_of([&] {
                     c.add_task({"EXTRA2", "x.exe", {}}, 0);
                   }),
                   TALVANE_ADMIN_E_INSERT_POSITION);
       }},
      {"update_task",
       [](C c) {
         c.update_task({"REPORTS", "tlvreport.exe -v", {}});
         EXPECT_NE(c.task_list().find("tlvreport.exe -v"), std::string::npos);
       }},
      {"remove_task",
       [](C c) {
         // ARCHIVER is among the tasks the simulator starts with, so this entry works only after a
         // reset.
         c.remove_task("ARCHIVER");
         EXPECT_EQ(c.task_list().find("ARCHIVER"), std::string::npos);
       }},
      {"database_permissions", [](C c) { EXPECT_EQ(c.database_permissions(0).value1, 1); }},
      {"database_version",
       [](C c) {
         ta::DatabaseVersion v = c.database_version();
         EXPECT_EQ(v.version1, 8);
         EXPECT_EQ(v.text, "Talvane 8.2.1 (simulated)");
       }},
      {"audit_trail",
       [](C c) {
         ta::AuditTrail a = c.audit_trail();
         EXPECT_EQ(a.text1, "C:\\Talvane\\Audit");
         EXPECT_EQ(a.text2, "talvane_audit.log");
       }},
      {"set_audit_trail",
       [](C c) {
         // With a start of 0, rfind can match only at the front, so this tests the beginning of
         // the text and leaves open what follows "by ".
         EXPECT_EQ(c.set_audit_trail(4, 9).rfind("audit trail set to 4/9 by ", 0), 0u);
         EXPECT_EQ(c.audit_trail().value2, 9);
       }},
      {"clock_status", [](C c) { c.clock_status(); }},
      {"bpc_parameters", [](C c) { EXPECT_EQ(c.bpc_parameters().workspace, "WS-MAIN"); }},
      {"set_bpc_parameters",
       [](C c) {
         c.set_bpc_parameters("WS-B", "2030-02-03");
         EXPECT_EQ(c.bpc_parameters().active_date, "2030-02-03");
       }},
      {"rights", [](C c) { EXPECT_EQ(c.rights().at(1).name, "Bypass"); }},
      {"rights_ex", [](C c) { EXPECT_EQ(c.rights_ex().size(), c.rights().size()); }},
      {"roles", [](C c) { EXPECT_TRUE(has_role(c.roles(), "Auditors")); }},
      {"roles_ex", [](C c) { EXPECT_TRUE(has_role(c.roles_ex(), "Read Only Users")); }},
      {"refresh_roles", [](C c) { c.refresh_roles(); }},
      {"acl", [](C c) { EXPECT_EQ(c.acl().at(0).value1, 65535); }},
      {"acl_ex", [](C c) { EXPECT_EQ(c.acl_ex().size(), 3u); }},
      {"set_acl",
       [](C c) {
         c.set_acl({{"Ops", 1, 2}});
         // The one entry sent is all that is left, so setting replaces the list and does not add
         // to it. The assertion is fatal because the next line indexes the first entry; it leaves
         // only this lambda.
         ASSERT_EQ(c.acl().size(), 1u);
         EXPECT_EQ(c.acl()[0].value2, 2);
       }},
      {"set_acl_ex",
       [](C c) {
         std::string long_name(63, 'n');  // and its NUL: the whole field
         c.set_acl_ex({{long_name, 5, 6}});
         EXPECT_EQ(c.acl_ex().at(0).name, long_name);
       }},
      {"message", [](C) { EXPECT_EQ(ta::message(-180), "do retry"); }},
      {"unmask", [](C) { EXPECT_EQ(ta::unmask(15).bits1_to_2, 3); }},
      {"Client", [](C c) { EXPECT_EQ(ta::Client(c.server()).version(), 2); }},
      {"~Client",
       [](C c) {
         { ta::Client other(c.server()); }
         // The other client is gone by now, and its end must not disturb this one.
         EXPECT_EQ(c.version(), 2);
       }},
  };
}

// Checks two links: each export of the .def file must appear in ta::export_methods, and each
// method listed there must have an entry in uses() that runs without an error. A new export
// therefore needs both a method and an entry.
TEST_F(CppClient, EveryExportOfTheDefHasAMethodThatWorks) {
  std::set<std::string> mapped;
  for (const auto& m : ta::export_methods) mapped.insert(m.c_export);
  // Not fatal, so one run names every export that lacks a method.
  for (const char* name : kDefExports) EXPECT_TRUE(mapped.count(name)) << name << " has no method";

  auto table = uses();
  for (const auto& m : ta::export_methods) {
    // The checks inside the lambdas do not say which method they belong to; the trace adds it to
    // their failures.
    SCOPED_TRACE(m.method);
    auto use = table.find(m.method);
    // Fatal, because the end iterator must not be used in the call below.
    ASSERT_NE(use, table.end()) << m.method << " is never tried";
    // Many uses change the server, as remove_task does, while others expect its starting state, so
    // the reset comes before each one.
    ASSERT_TRUE(testsupport::sim_reset());
    // Catching the error for each method lets the loop go on to the rest.
    try {
      use->second(client);
    } catch (const ta::Error& e) {
      ADD_FAILURE() << m.method << ": " << e.code() << " " << e.what();
    }
  }
}

TEST_F(CppClient, ErrorNamesItsServerExportAndCode) {
  try {
    client.give_back_exclusive_use(12345);
    FAIL() << "no error";
  } catch (const ta::Error& e) {
    EXPECT_EQ(e.code(), TALVANE_ADMIN_E_NO_EXCLUSIVE_LOCK);
    EXPECT_EQ(e.server(), testsupport::kLoopback);
    EXPECT_EQ(e.export_name(), "GetGiveRemoteTaskServExclUse");
    const std::runtime_error& base = e;
    EXPECT_EQ(std::string(base.what()),
              std::string(testsupport::kLoopback) +
                  ": GetGiveRemoteTaskServExclUse: -131: " + ta::message(-131));
  }
  // Reads name the export too, also when their limit stops them.
  try {
    client.database_version(8);
    FAIL() << "no error";
  } catch (const ta::Error& e) {
    EXPECT_EQ(e.code(), ta::policy::limit_code());
    EXPECT_EQ(e.export_name(), "GetRemoteDBVersion");
  }
  EXPECT_STREQ(ta::Error(-180, "dbhost", "CheckRemoteAllStatuses").what(),
               "dbhost: CheckRemoteAllStatuses: -180: do retry");
  EXPECT_EQ(ta::message(-187), "unknown error = -187");
}

TEST_F(CppClient, RoomGrowsAsTheServerReports) {
  // A workspace far beyond the first room, a list of many entries, a task
  // list beyond its first room.
  std::string workspace(3000, 'w');
  client.set_bpc_parameters(workspace, "2031-01-01");
  EXPECT_EQ(client.bpc_parameters().workspace, workspace);

  std::vector<ta::AclEntry> many;
  // The two values differ in each entry, so a swapped or shifted field would show up in the last
  // one.
  for (int i = 0; i < 300; ++i) many.push_back({"role" + std::to_string(i), i, -i});
  client.set_acl(many);
  auto got = client.acl();
  // Fatal, since entry 299 is read next.
  ASSERT_EQ(got.size(), many.size());
  EXPECT_EQ(got[299].name, "role299");
  EXPECT_EQ(got[299].value2, -299);

  for (int i = 0; i < 12; ++i)
    client.add_task({"T" + std::to_string(i), std::string(500, 'c'), {}});
  std::string list = client.task_list();
  // The twelve command lines of 500 characters make 6000 by themselves, and the names add to that.
  // Finding both T11, added last, and CLOCK, there from the start, shows that the list was not
  // cut.
  EXPECT_GT(list.size(), 6000u);
  EXPECT_NE(list.find("T11"), std::string::npos);
  EXPECT_NE(list.find("CLOCK"), std::string::npos);
}

TEST_F(CppClient, AReadStoppedByItsLimitGivesTheOneLimitCode) {
  std::vector<ta::AclEntry> many(100, {"r", 1, 1});
  client.set_acl(many);
  EXPECT_EQ(code_of([&] { client.acl(10); }), ta::policy::limit_code());
  EXPECT_EQ(client.acl(100).size(), 100u);
  EXPECT_EQ(code_of([&] { client.database_version(8); }), ta::policy::limit_code());
  // The server answers -134 for a task list beyond the room; the limit's
  // code is still -147.
  EXPECT_EQ(code_of([&] { client.task_list(0, 0, 16); }), ta::policy::limit_code());
  // A fixed room asks once: the room the server reported comes with the error.
  try {
    (void)client.acl(ta::Room::fixed(40));
    FAIL() << "no error";
  } catch (const ta::Error& e) {
    EXPECT_EQ(e.code(), ta::policy::limit_code());
    EXPECT_EQ(e.room_needed(), 100);
  }
  auto cut = ta::read_entries<RoleEntry>(
      client.server(), "GetRemoteDatabaseACL", ta::Room::fixed(40), true,
      [&](int32_t* count, RoleEntry* entries, int32_t* total) {
        return GetRemoteDatabaseACL(client.server().c_str(), 0, count, entries, total);
      });
  EXPECT_EQ(cut.entries.size(), 40u);
  EXPECT_EQ(cut.total, 100);
  EXPECT_TRUE(cut.cut());
}

// An integer outside its C type is refused before anything is sent, never
// narrowed; a bool does not compile.
TEST_F(CppClient, IntegersOutsideTheirCTypeAreRefusedBeforeSending) {
  static_assert(!std::is_constructible_v<ta::Int32, bool>);
  static_assert(!std::is_constructible_v<ta::Int32, double>);
  client.set_state(7);
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"state", [&] { client.set_state(5000000000LL); }},
      {"state", [&] { client.set_state(4294967295U); }},
      {"short_option", [&] { client.start_task("JOURNAL", 0, 70000); }},
      {"option", [&] { client.stop_database(-2147483649LL); }},
      {"lock_id", [&] { client.give_back_exclusive_use(uint64_t{1} << 63); }},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string(c.what) + ":", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(client.state(), 7) << "a refused value reached the server";
}

// Clients on threads of their own call at once; the simulator sees them.
TEST_F(CppClient, ClientsOnTheirOwnThreadsCallAtOnce) {
  ASSERT_TRUE(testsupport::sim_set_fault(7, testsupport::SimFault::kDelay, 300));
  int32_t peak = 0, served = 0;
  ASSERT_TRUE(testsupport::sim_overlap_report(&peak, &served));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&ok] {
      ta::Client own{testsupport::kLoopback};
      if (own.all_statuses().word >= 0) ++ok;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  ASSERT_TRUE(testsupport::sim_overlap_report(&peak, &served));
  EXPECT_GE(peak, 2);
}

// A time limit of the Client's bounds every call; its outcome says what
// became of a write.
TEST_F(CppClient, ATimeLimitBoundsTheCallAndNamesItsOutcome) {
  ASSERT_TRUE(testsupport::sim_set_fault(27, testsupport::SimFault::kDelay, 5000));
  ta::ClientOptions options;
  options.time_limit_ms = 300;
  ta::Client limited{testsupport::kLoopback, options};
  const int32_t code = code_of([&] { limited.set_state(3); });
  EXPECT_EQ(code, TALVANE_ADMIN_E_RETRY);
  EXPECT_EQ(limited.last_outcome(code), TALVANE_ENGINE_UNKNOWN);
  EXPECT_TRUE(limited.last_write_sent());
}

// A fleet call in C++: each server once with its outcome, its code and
// what its operation threw; a stop still reports every server.
TEST_F(CppClient, AFleetRunsOneOperationOverManyServers) {
  const std::string unresolvable(64, 'u');
  std::vector<std::string> servers(6, testsupport::kLoopback);
  servers.push_back(unresolvable);
  ta::fleet::Options options;
  options.parallel = 3;
  size_t seen = 0;
  options.on_result = [&](const ta::fleet::Result&) { ++seen; };
  auto results = ta::fleet::run(servers, options, [](const ta::Client& c) { c.set_state(4); });
  EXPECT_EQ(seen, servers.size());
  for (size_t i = 0; i + 1 < servers.size(); ++i) {
    EXPECT_EQ(results[i].outcome, TALVANE_ENGINE_OK) << i;
    EXPECT_TRUE(results[i].write_sent);
  }
  EXPECT_EQ(results.back().outcome, TALVANE_ENGINE_FAILED);
  EXPECT_EQ(results.back().code, TALVANE_ADMIN_E_RETRY);
  EXPECT_NE(results.back().error.find(unresolvable), std::string::npos);
  EXPECT_EQ(client.state(), 4);

  ASSERT_TRUE(testsupport::sim_set_fault(27, testsupport::SimFault::kDelay, 3000));
  std::atomic<bool> stop{false};
  options.stop = &stop;
  options.on_result = [&](const ta::fleet::Result&) {};
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  results = ta::fleet::run(servers, options, [](const ta::Client& c) { c.set_state(5); });
  stopper.join();
  std::map<std::string, int> counts;
  for (const auto& r : results) ++counts[r.outcome_word()];
  EXPECT_EQ(counts["unknown"], 3);
  EXPECT_EQ(counts["not-started"], 4);
}

TEST_F(CppClient, NamesTooLongOrWithNulAreRefusedBeforeSending) {
  // A marker: finding it unchanged further down shows that the refused calls did not touch the
  // list.
  client.set_acl({{"Kept", 1, 1}});
  EXPECT_EQ(code_of([&] {
              // One character more than the 32 that fit.
              client.set_acl({{std::string(33, 'x'), 1, 1}});
            }),
            TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG);
  // The explicit length keeps the NUL and the b; without it the string would end at the NUL and be
  // the valid name "a".
  EXPECT_THROW(client.set_acl({{std::string("a\0b", 3), 1, 1}}), std::invalid_argument);
  EXPECT_THROW(client.start_task(std::string("a\0b", 3)), std::invalid_argument);
  EXPECT_THROW(ta::Client(""), std::invalid_argument);
  EXPECT_THROW(ta::Client(std::string("db\0host", 7)), std::invalid_argument);
  ASSERT_EQ(client.acl().size(), 1u);
  EXPECT_EQ(client.acl()[0].name, "Kept");
  // A name that fills the field whole goes and comes back byte for byte.
  std::string full = std::string(31, '\xE9') + "z";
  // The name is 32 bytes long and leaves no room for a NUL, so reading it back must stop at the
  // end of the field. Its \xE9 bytes also show that values above 0x7F survive the trip.
  client.set_acl({{full, 1, 2}});
  EXPECT_EQ(client.acl().at(0).name, full);
  // Sends back exactly what was read, so a read followed by a write must change nothing.
  client.set_acl(client.acl());
  EXPECT_EQ(client.acl().at(0).name, full);
  // A RoleEntryEx name ends within its 64 bytes: 63 go, 64 are refused
  // before sending (the list stays as it was).
  client.set_acl_ex({{std::string(63, 'x'), 1, 1}});
  EXPECT_EQ(code_of([&] {
              client.set_acl_ex({{std::string(64, 'y'), 1, 1}});
            }),
            TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG);
  EXPECT_EQ(client.acl_ex().at(0).name, std::string(63, 'x'));
}

TEST_F(CppClient, DiagnoseSaysWhyAServerWasNotReached) {
  // The simulator answers the portmapper's look-ups: the admin program is
  // registered and takes connections, so a server that did not answer.
  ta::Diagnosis d = client.diagnose();
  EXPECT_EQ(d.cause, "no-answer");
  EXPECT_EQ(d.found, "the task server at 127.0.0.1 port " +
                         std::to_string(testsupport::sim_port()) +
                         " takes connections but did not answer the call");
  // Taken from describe() for the same cause, so the advice is not spelled out again here.
  EXPECT_EQ(d.next, ta::describe("no-answer", "127.0.0.1", 0).next);
  // These two codes count as a server that was not reached; a buffer that is too small does not.
  EXPECT_TRUE(ta::unreached(TALVANE_ADMIN_E_RETRY));
  EXPECT_TRUE(ta::unreached(TALVANE_ADMIN_E_TRANSPORT_OPEN));
  EXPECT_FALSE(ta::unreached(TALVANE_ADMIN_E_BUFFER_TOO_SMALL));
  // A cause it does not know gives an empty diagnosis and no error.
  EXPECT_TRUE(ta::describe("elsewhere", "h", 1).cause.empty());
}

TEST_F(CppClient, ExclusiveUseIsGivenBackByItsOwner) {
  {
    auto lock = client.take_exclusive_use();
    // Even the same client cannot take the use twice while it is held.
    EXPECT_EQ(code_of([&] { (void)client.take_exclusive_use(); }), TALVANE_ADMIN_E_ALREADY_LOCKED);
    auto moved = std::move(lock);
    // The moved-from object is looked at on purpose: it must have given up its claim, or both
    // destructors would try to give the use back.
    EXPECT_FALSE(lock.held());
    EXPECT_TRUE(moved.held());
  }
  // Given back by the destructor of the moved-to object, once.
  auto lock = client.take_exclusive_use();
  // Getting here also shows that the use was free again, since the take above would otherwise have
  // thrown.
  lock.release();
  EXPECT_FALSE(lock.held());
  // A second give-back sent to the server would be refused and thrown as an error, so this call
  // must do nothing.
  lock.release();  // nothing more to give back

  // release() reports a give-back that fails.
  auto taken = client.take_exclusive_use();
  client.give_back_exclusive_use(taken.lock_id());
  EXPECT_EQ(code_of([&] { taken.release(); }), TALVANE_ADMIN_E_NO_EXCLUSIVE_LOCK);
  // Even a failed release drops the claim, which leaves the destructor nothing to try again.
  EXPECT_FALSE(taken.held());
}

TEST_F(CppClient, ALockOutlivesItsClient) {
  // Declared outside the block, so that the lock is still there when the client that took it is
  // destroyed.
  std::optional<ta::ExclusiveUse> lock;
  {
    ta::Client other{testsupport::kLoopback};
    lock.emplace(other.take_exclusive_use());
  }
  // The lock must reach the server by itself, without the client that made it.
  lock->release();
  // This take succeeds only if the release before it really freed the use.
  client.take_exclusive_use().release();
}

}  // namespace
