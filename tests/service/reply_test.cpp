// What the service exports make of replies, hostile ones included, and of
// a server that cannot be reached: presets, copy-out, and never a byte
// past the caller's room.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/client_state.h"
#include "core/frame.h"
#include "fake_server.h"
#include "oncrpc/server.h"
#include "protocol/procedures.h"
#include "talvane_admin.h"

using namespace testsupport;

namespace {

constexpr const char* kServer = "127.0.0.1";

// Replies are built from unsigned words, so a negative status goes in as its two's complement:
// -126 becomes 0xFFFFFF82.
uint32_t word_of(int32_t v) { return static_cast<uint32_t>(v); }

using StartStopCall = int32_t (*)(const char*, int32_t, int32_t);

// The four readings share one signature and one reply shape, so a single table of cases serves
// them all. The name is there for failure messages.
struct Reading {
  const char* name;
  int32_t (*call)(const char*, int32_t, int32_t*);
  uint32_t procedure;
};
const Reading kReadings[] = {
    {"GetRemoteIsInFailoverCluster", GetRemoteIsInFailoverCluster,
     talvane::kProcIsInFailoverCluster},
    {"CheckRemoteAllStatuses", CheckRemoteAllStatuses, talvane::kProcCheckAllStatuses},
    {"CheckRemoteTalvaneStatus", CheckRemoteTalvaneStatus, talvane::kProcCheckTalvaneStatus},
    {"GetRemoteTalvaneState", GetRemoteTalvaneState, talvane::kProcGetTalvaneState},
};

TEST(Replies, ReadingsStoreAPresentValueOverTheirPresetOfZero) {
  FakeServer fake;
  // Built from the fake's port, so the fake must be declared first; it also outlives the override,
  // since locals are destroyed in reverse order.
  PmapOverride override(fake.port());
  struct Case {
    Bytes reply;
    int32_t result;
    int32_t value;
  };
  // Each reply is a status, a presence word of 0 or 1, and the value if present. So {0, 1, 42} is
  // success with 42, while a presence word of 2 cannot be decoded and gives -121 with the preset
  // left in place.
  const Case cases[] = {
      {words({0, 1, 42}), 0, 42},
      {words({0, 1, 0xFFFFFFFFu}), 0, -1},
      {words({0, 0}), 0, 0},                    // absent: the preset stays
      {words({word_of(-126), 0}), -126, 0},     // the server's status unchanged
      {words({word_of(-122), 1, 9}), -122, 9},  // a value beside a failure still counts
      {words({0, 2, 42}), -121, 0},             // no optional item: undecodable
      {words({0, 1}), -121, 0},                 // the value cut off
  };
  for (const Reading& r : kReadings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << r.name << " reply " << hex(c.reply));
      fake.reply(r.procedure, c.reply);
      // 99 is neither the preset nor any expected value, so finding 0 afterwards proves that the
      // export stored it.
      int32_t value = 99;
      EXPECT_EQ(r.call(kServer, 0, &value), c.result);
      EXPECT_EQ(value, c.value);
    }
    // A null pointer gets neither preset nor value.
    fake.reply(r.procedure, words({0, 1, 42}));
    EXPECT_EQ(r.call(kServer, 0, nullptr), 0) << r.name;
  }
}

// A nonzero getExclusive takes the lock and presets the caller's integer to 0; zero gives it back
// and leaves the integer alone. In both directions a lock id present in the reply is copied,
// whatever the status.
TEST(Replies, ExclusiveUseCopiesAPresentLockId) {
  FakeServer fake;
  PmapOverride override(fake.port());
  struct Case {
    int16_t getExclusive;
    Bytes reply;
    int32_t result;
    int32_t lockIdAfter;  // the caller's integer held 5 before
  };
  const Case cases[] = {
      {1, words({0, 1, 0x4C01}), 0, 0x4C01},
      {1, words({word_of(-124), 0}), -124, 0},               // refused take: the preset 0
      {1, words({word_of(-124), 1, 0x4C02}), -124, 0x4C02},  // a refusal's lock id is copied
      {-1, words({0, 0}), 0, 0},
      {0, words({0, 0}), 0, 5},  // give: the integer as it was
      {0, words({word_of(-125), 0}), -125, 5},
      {0, words({0, 1, 9}), 0, 9},
      {1, words({0, 1}), -121, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.getExclusive << " reply " << hex(c.reply));
    fake.reply(talvane::kProcExclusiveUse, c.reply);
    // Starting at 5 separates the two directions: with no id in the reply, a take ends at 0 and a
    // give stays at 5.
    int32_t lockId = 5;
    EXPECT_EQ(GetGiveRemoteTaskServExclUse(kServer, 0, c.getExclusive, &lockId), c.result);
    EXPECT_EQ(lockId, c.lockIdAfter);
  }
  // A take with no integer for the lock id is refused before anything is
  // sent: the server would stay locked with its id lost.
  fake.reply(talvane::kProcExclusiveUse, words({0, 1, 0x4C01}));
  // Drops the calls recorded by the loop above, so an empty list means that neither refused take
  // reached the server.
  fake.clear_calls();
  EXPECT_EQ(GetGiveRemoteTaskServExclUse(kServer, 0, 1, nullptr), -120);
  EXPECT_EQ(GetGiveRemoteTaskServExclUse(kServer, 0, -1, nullptr), -120);
  EXPECT_TRUE(fake.calls().empty());
  // A give has no id to lose, so a null pointer is accepted and the call is sent, even though this
  // reply carries an id.
  EXPECT_EQ(GetGiveRemoteTaskServExclUse(kServer, 0, 0, nullptr), 0);
  EXPECT_EQ(fake.calls().size(), 1u);
}

// A caller's name buffer with guard bytes after the room it declares.
struct NameBuffer {
  static constexpr int32_t kRoom = 8;
  char bytes[kRoom + 8];
  // The '#' fill appears in none of the test names, so any byte written, a NUL included, shows up.
  NameBuffer() { std::memset(bytes, '#', sizeof bytes); }
  // Takes all eight bytes by length, because a name that fills the room has no NUL.
  std::string room() const { return std::string(bytes, kRoom); }
  bool guard_intact() const {
    for (size_t i = kRoom; i < sizeof bytes; ++i)
      if (bytes[i] != '#') return false;
    return true;
  }
};

const std::string kUntouched(NameBuffer::kRoom, '#');

// Reply items: the two optional lengths (absent when negative), status,
// then the two counted names.
Bytes account_reply(int32_t domainLength, int32_t userLength, int32_t status, const Bytes& names) {
  Bytes out;
  for (int32_t length : {domainLength, userLength})
    out = out + (length < 0 ? words({0}) : words({1, static_cast<uint32_t>(length)}));
  return out + words({word_of(status)}) + names;
}

TEST(Replies, AccountNamesLandInTheCallersBuffersWithinTheirRoom) {
  FakeServer fake;
  PmapOverride override(fake.port());
  // Appended as a one-character string because a "\0" literal would be taken as an empty C string
  // and add nothing.
  const std::string kNul(1, '\0');
  struct Case {
    const char* what;
    Bytes reply;
    int32_t result;
    std::string domain;  // the domain buffer's room afterwards
    std::string user;
    int32_t domainSize;  // 8 before
    int32_t userSize;
  };
  // Two limits apply to each name. More bytes than the caller's room gives -147, and more bytes
  // than the reply's own length item gives -121, as with six bytes against a length of 4. Breaking
  // either limit on one side leaves both buffers and both sizes unchanged, so a domain that fits
  // is not copied beside a user that does not.
  const Case cases[] = {
      {"six bytes fill exactly six",
       account_reply(6, 5, 0, counted("DOMAIN") + counted("user" + kNul)), 0, "DOMAIN##",
       "user" + kNul + "###", 6, 5},
      {"names that fill the room",
       account_reply(8, 8, 0, counted("ABCDEFGH") + counted("abcdefgh")), 0, "ABCDEFGH", "abcdefgh",
       8, 8},
      {"absent lengths, no bytes", account_reply(-1, -1, 0, words({0, 0})), 0, kUntouched,
       kUntouched, 8, 8},
      {"a failure with no names", account_reply(-1, -1, -103, words({0, 0})), -103, kUntouched,
       kUntouched, 8, 8},
      {"a length with no bytes", account_reply(20, 0, -147, words({0, 0})), -147, kUntouched,
       kUntouched, 20, 0},
      {"a domain longer than the room",
       account_reply(9, 2, 0, counted("ABCDEFGHI") + counted("u" + kNul)), -147, kUntouched,
       kUntouched, 8, 8},
      {"a user longer than the room",
       account_reply(2, 12, 0, counted("D" + kNul) + counted("abcdefghijkl")), -147, kUntouched,
       kUntouched, 8, 8},
      {"a count above its own length", account_reply(4, 1, 0, counted("ABCDEF") + counted("u")),
       -121, kUntouched, kUntouched, 8, 8},
      {"bytes without a length", account_reply(-1, 1, 0, counted("ABC") + counted("u")), -121,
       kUntouched, kUntouched, 8, 8},
      // A failed call writes nothing, not even the bytes that did arrive.
      {"a reply cut inside a name", account_reply(6, 1, 0, words({6}) + Bytes{'A', 'B'}), -121,
       kUntouched, kUntouched, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.reply(talvane::kProcGetSystemAccount, c.reply);
    NameBuffer domain;
    NameBuffer user;
    int32_t domainSize = NameBuffer::kRoom;
    int32_t userSize = NameBuffer::kRoom;
    EXPECT_EQ(GetRemoteTalvaneSystemAccountFromRegistry(kServer, 0, domain.bytes, &domainSize,
                                                        user.bytes, &userSize),
              c.result);
    // Compares the whole room, not just the name: "user" and its NUL take five bytes and the last
    // three must still be '#', so nothing is padded.
    EXPECT_EQ(domain.room(), c.domain);
    EXPECT_EQ(user.room(), c.user);
    EXPECT_TRUE(domain.guard_intact());
    EXPECT_TRUE(user.guard_intact());
    // Lengths in a well-formed reply are stored even when the server reports failure. In the case
    // with 20 and 0 the result is -147 and the domain size becomes 20, which tells the caller what
    // is needed.
    EXPECT_EQ(domainSize, c.domainSize);
    EXPECT_EQ(userSize, c.userSize);
  }
}

TEST(Replies, ABufferWithoutASizeAcceptsNoBytes) {
  FakeServer fake;
  PmapOverride override(fake.port());
  NameBuffer domain;
  NameBuffer user;
  int32_t userSize = NameBuffer::kRoom;
  fake.reply(talvane::kProcGetTaskServerAccount,
             account_reply(3, 2, 0, counted("ABC") + counted("u")));
  // With a null size pointer the room is unknown and counts as none, so three bytes of domain give
  // -147. The user name would have fitted, but it is held back too.
  EXPECT_EQ(GetRemoteTaskServerAccount(kServer, 0, domain.bytes, nullptr, user.bytes, &userSize),
            -147);
  EXPECT_EQ(domain.room(), kUntouched);
  EXPECT_EQ(user.room(), kUntouched);
  EXPECT_TRUE(domain.guard_intact());
  EXPECT_EQ(userSize, NameBuffer::kRoom);
  // Neither do a size of zero or below.
  for (int32_t size : {0, -1, INT32_MIN}) {
    // Negative sizes matter because, converted to unsigned, they would look like enormous room:
    // INT32_MIN would become 2147483648.
    int32_t domainSize = size;
    EXPECT_EQ(
        GetRemoteTaskServerAccount(kServer, 0, domain.bytes, &domainSize, user.bytes, &userSize),
        -147)
        << size;
    EXPECT_EQ(domain.room(), kUntouched);
    EXPECT_EQ(domainSize, size);
  }
  // With no buffer at all, the bytes are passed over and the length kept.
  int32_t domainSize = NameBuffer::kRoom;
  EXPECT_EQ(GetRemoteTaskServerAccount(kServer, 0, nullptr, &domainSize, user.bytes, &userSize), 0);
  EXPECT_EQ(domainSize, 3);
  // The size comes from the reply's length item, 2, while the copy follows the name's own count of
  // one byte. That is why the room below holds a single 'u' and no NUL.
  EXPECT_EQ(userSize, 2);
  EXPECT_EQ(user.room(), "u#######");
}

// One successful open clears the count of failed ones.
void reset_failure_count() {
  FakeServer fake;
  PmapOverride override(fake.port());
  // Status 0 with no value is enough here, since only a completed call is needed.
  fake.reply(talvane::kProcCheckTalvaneStatus, words({0, 0}));
  int32_t value = 0;
  // An ASSERT in a helper returns from the helper alone; the calling test carries on with the
  // failure recorded.
  ASSERT_EQ(CheckRemoteTalvaneStatus(kServer, 0, &value), 0);
}

TEST(Unreachable, EveryExportReturnsRetryWithPresetsInPlace) {
  const uint16_t port = closed_port();
  // The reset runs first, with its own fake server and override, both gone by the time the closed
  // port is put in place. Each export therefore meets the closed port without failures counted
  // from the calls before it.
  auto unreachable = [&](auto call) {
    reset_failure_count();
    PmapOverride override(port);
    return call();
  };
  for (const Reading& r : kReadings) {
    int32_t value = 99;
    EXPECT_EQ(unreachable([&] { return r.call(kServer, 0, &value); }), -180) << r.name;
    // The preset is stored even though no server answered, so 99 must not survive.
    EXPECT_EQ(value, 0) << r.name;
  }
  for (StartStopCall call : {StartRemoteTalvane, StopRemoteTalvane, StartRemoteTalvaneFromCluster,
                             StopRemoteTalvaneFromCluster}) {
    EXPECT_EQ(unreachable([&] { return call(kServer, 0, 1); }), -180);
    // The 60-second timeout is expected after a start or stop even though the connection failed.
    EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
  }
  EXPECT_EQ(unreachable([&] { return SetRemoteTalvaneState(kServer, 0, 3); }), -180);

  int32_t lockId = 5;
  EXPECT_EQ(unreachable([&] { return GetGiveRemoteTaskServExclUse(kServer, 0, 1, &lockId); }),
            -180);
  // A failed take leaves the preset 0, so a stale id cannot be mistaken for a held lock. The give
  // below must keep its 5, which the caller still needs for another try.
  EXPECT_EQ(lockId, 0);
  lockId = 5;
  EXPECT_EQ(unreachable([&] { return GetGiveRemoteTaskServExclUse(kServer, 0, 0, &lockId); }),
            -180);
  EXPECT_EQ(lockId, 5);

  for (auto query : {GetRemoteTalvaneSystemAccountFromRegistry, GetRemoteTaskServerAccount}) {
    NameBuffer domain;
    NameBuffer user;
    int32_t domainSize = NameBuffer::kRoom;
    // Differs from the domain's 8 so that swapped or overwritten sizes would be noticed. Sizes
    // have no preset: both must come back as they went in.
    int32_t userSize = 3;
    EXPECT_EQ(unreachable([&] {
                return query(kServer, 0, domain.bytes, &domainSize, user.bytes, &userSize);
              }),
              -180);
    EXPECT_EQ(domain.room(), kUntouched);
    EXPECT_EQ(user.room(), kUntouched);
    EXPECT_EQ(domainSize, NameBuffer::kRoom);
    EXPECT_EQ(userSize, 3);
  }
  EXPECT_EQ(unreachable([&] {
              // Both lengths count the NUL: four characters and a terminator make 5.
              return PutRemoteTalvaneSystemAccountToRegistry(kServer, 0, "CORP", 5, "user", 5);
            }),
            -180);
  EXPECT_EQ(talvane::testing::call_timeout().seconds, 60);
}

}  // namespace
