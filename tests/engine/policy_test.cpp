// The read policy and the value rules, as every layer takes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "talvane_engine.h"

namespace {

// Checks the engine's own rules without naming a server: how a read grows its room, which integers
// and names fit their fields, when a packed list counts as text, and the word for each outcome.
// Growth is tested first as a single step, then through whole reads in which Greedy and Counting
// play the server as callbacks. Their state travels through the user pointer. The value rules are
// mostly tables of cases on both sides of a boundary, and no test depends on another.
TEST(Policy, ARoomAtLeastDoublesAndStopsAtItsLimit) {
  struct Case {
    int32_t room, reported, limit, next;
  };
  const Case cases[] = {
      {256, 257, 1 << 20, 512},          // one byte more: twice the room
      {256, 0, 1 << 20, 512},            // nothing reported
      {256, 10000, 1 << 20, 10000},      // what the server reported
      {1 << 19, 0, 1 << 20, 1 << 20},    // twice would pass the limit: the limit
      {256, 1 << 22, 1 << 20, 1 << 20},  // a report beyond the limit
      {1 << 20, 1 << 21, 1 << 20, 0},    // at the limit: no further room
  };
  for (const Case& c : cases) {
    // The next room is the larger of twice the room and the report, cut to the limit: 256 with 257
    // reported gives 512, with 10000 it gives 10000. A result of 0 tells the reader to stop.
    EXPECT_EQ(talvane_engine_read_grown(c.room, c.reported, c.limit), c.next)
        << c.room << " " << c.reported << " " << c.limit;
  }
}

// A server that always needs one byte more than it was given.
struct Greedy {
  int attempts = 0;
  // Static, so that it can be passed as a plain function pointer; the object comes back through
  // user.
  static int32_t TALVANE_ENGINE_CALL attempt(void* user, int32_t room, int32_t* reported,
                                             int32_t* over) {
    auto* self = static_cast<Greedy*>(user);
    ++self->attempts;
    *reported = room + 1;
    *over = 0;
    // This code is one of two ways to say that the room was too small. The other is success with
    // over set, which Counting uses.
    return TALVANE_ADMIN_E_BUFFER_TOO_SMALL;
  }
};

TEST(Policy, AServerThatWantsOneByteMoreCostsAFewAttempts) {
  Greedy greedy;
  int32_t fitted = 0, needed = 0, partial = -1;
  // The two zeros leave the first room and the limit to the defaults for this kind of read.
  const int32_t code = talvane_engine_read(TALVANE_ENGINE_READ_LIST, 0, 0, &Greedy::attempt,
                                           &greedy, &fitted, &needed, &partial);
  // The caller gets the code for a reached limit, not the last code of the attempt.
  EXPECT_EQ(code, talvane_engine_read_limit_code());
  EXPECT_EQ(fitted, talvane_engine_read_limit(TALVANE_ENGINE_READ_LIST));
  // The report of the last attempt is kept: one byte more than the 16 MiB it was given.
  EXPECT_EQ(needed, fitted + 1);
  // No attempt succeeded, so nothing usable was read. The start value of -1 shows that partial is
  // really written.
  EXPECT_EQ(partial, 0);
  // 4 KiB doubling to 16 MiB: 13 attempts.
  EXPECT_EQ(greedy.attempts, 13);
  // The advice names a room a caller may give, or none.
  EXPECT_EQ(talvane_engine_read_advice(TALVANE_ENGINE_READ_LIST, needed), needed);
  EXPECT_EQ(talvane_engine_read_advice(TALVANE_ENGINE_READ_LIST,
                                       talvane_engine_read_most(TALVANE_ENGINE_READ_LIST) + 1),
            0);
}

// A list whose count is over the room at the limit: what fitted stands.
struct Counting {
  // Has no default, so each test states how many entries the server holds.
  int32_t holds;
  static int32_t TALVANE_ENGINE_CALL attempt(void* user, int32_t room, int32_t* reported,
                                             int32_t* over) {
    auto* self = static_cast<Counting*>(user);
    *reported = self->holds;
    *over = self->holds > room;
    // The attempt succeeds even when over is set, so the entries that fitted are usable.
    return 0;
  }
};

TEST(Policy, AReadEndsWhereItFitsOrCutAtItsLimit) {
  // 1000 entries lie below the limit of 65536, so this read can end with code 0.
  Counting fits{1000};
  int32_t fitted = 0, needed = 0, partial = 0;
  EXPECT_EQ(talvane_engine_read(TALVANE_ENGINE_READ_ENTRIES, 0, 0, &Counting::attempt, &fits,
                                &fitted, &needed, &partial),
            0);
  EXPECT_EQ(fitted, 1000);

  // 100000 entries exceed even the largest room. The read stops there with 65536 of them, reports
  // the full count as needed and marks the result partial.
  Counting many{100000};
  EXPECT_EQ(talvane_engine_read(TALVANE_ENGINE_READ_ENTRIES, 0, 0, &Counting::attempt, &many,
                                &fitted, &needed, &partial),
            talvane_engine_read_limit_code());
  EXPECT_EQ(fitted, 65536);
  EXPECT_EQ(needed, 100000);
  EXPECT_EQ(partial, 1);

  // A room given once: first and limit alike.
  EXPECT_EQ(talvane_engine_read(TALVANE_ENGINE_READ_ENTRIES, 10, 10, &Counting::attempt, &fits,
                                &fitted, &needed, &partial),
            talvane_engine_read_limit_code());
  // The server holds 1000 entries, but a first room equal to the limit leaves nothing to grow
  // into.
  EXPECT_EQ(fitted, 10);
}

TEST(ValueRules, IntegersFitTheirCType) {
  struct Case {
    int32_t type;
    int64_t value;
    bool fits;
  };
  // The check must look at the full 64-bit value. Cut to its type first, 70000 would become 4464
  // as an int16 and 5000000000 would become 705032704 as an int32, and both would pass. 4294967295
  // fits only the unsigned type.
  const Case cases[] = {
      {TALVANE_ENGINE_INT32, 2147483647, true},    {TALVANE_ENGINE_INT32, 4294967295LL, false},
      {TALVANE_ENGINE_INT32, -2147483648LL, true}, {TALVANE_ENGINE_INT32, 5000000000LL, false},
      {TALVANE_ENGINE_INT16, 32767, true},         {TALVANE_ENGINE_INT16, 70000, false},
      {TALVANE_ENGINE_INT16, -32769, false},       {TALVANE_ENGINE_UINT32, -1, false},
      {TALVANE_ENGINE_UINT32, 4294967295LL, true},
  };
  for (const Case& c : cases) {
    char message[160];
    EXPECT_EQ(talvane_engine_check_int("state", c.type, c.value, message, sizeof message) == 0,
              c.fits)
        << c.type << " " << c.value;
    // The message is examined only for a refused value. It must begin with the name passed in, and
    // 7 is the length of "state: ".
    if (!c.fits) {
      EXPECT_EQ(std::strncmp(message, "state: ", 7), 0) << message;
    }
  }
  char message[160];
  talvane_engine_check_int("state", TALVANE_ENGINE_INT32, 4294967295LL, message, sizeof message);
  EXPECT_STREQ(message, "state: 4294967295 is not in the range -2147483648 to 2147483647");
}

TEST(ValueRules, NamesHoldWhatTheirFieldHolds) {
  char message[200];
  // Each pair straddles a limit: 32 characters for the plain role name and 63 for the extended
  // one.
  const std::string role32(32, 'r'), role33(33, 'r'), ex63(63, 'x'), ex64(64, 'x');
  EXPECT_EQ(talvane_engine_check_name("n", TALVANE_ENGINE_NAME_ROLE, role32.data(), 32, message,
                                      sizeof message),
            0);
  EXPECT_EQ(talvane_engine_check_name("n", TALVANE_ENGINE_NAME_ROLE, role33.data(), 33, message,
                                      sizeof message),
            TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG);
  EXPECT_EQ(talvane_engine_check_name("n", TALVANE_ENGINE_NAME_ROLE_EX, ex63.data(), 63, message,
                                      sizeof message),
            0);
  EXPECT_EQ(talvane_engine_check_name("entries[1].name", TALVANE_ENGINE_NAME_ROLE_EX, ex64.data(),
                                      64, message, sizeof message),
            TALVANE_ADMIN_E_ROLE_NAME_TOO_LONG);
  // The message must name the field as the caller wrote it. This has to come before the next call,
  // which gets the same buffer.
  EXPECT_NE(std::strstr(message, "entries[1].name"), nullptr) << message;
  // The length of 3 is passed explicitly, so the zero byte in the middle is seen. The name is
  // short enough but is refused for that byte.
  EXPECT_EQ(
      talvane_engine_check_name("n", TALVANE_ENGINE_NAME_TEXT, "a\0b", 3, message, sizeof message),
      TALVANE_ADMIN_E_ENCODE);
}

TEST(ValueRules, APackedListIsTextWhenItIsCleanUtf8) {
  struct Case {
    std::string bytes;
    bool text;
  };
  // The first case gives its length, 27, because a string built from the bare literal would stop
  // at the first zero byte, after 19 characters. Zero bytes between and after entries do not make
  // a list binary.
  const Case cases[] = {
      {std::string("JOURNAL\tjournal.exe\0BACKUP\0", 27), true},
      {"caf\xC3\xA9\tx\n", true},  // an accented letter
      {"line\r\nnext", true},
      {"bell\x07", false},      // a control byte
      {"\xC3", false},          // a cut sequence
      {"\xC0\xAF", false},      // an overlong form
      {"\xED\xA0\x80", false},  // a surrogate
      {"\xC2\x85", false},      // a C1 control
      {"del\x7F", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(talvane_engine_list_is_text(c.bytes.data(), c.bytes.size()) == 1, c.text) << c.bytes;
  }
}

TEST(Outcomes, HaveTheirWords) {
  EXPECT_STREQ(talvane_engine_outcome_word(TALVANE_ENGINE_OK), "ok");
  EXPECT_STREQ(talvane_engine_outcome_word(TALVANE_ENGINE_FAILED), "failed");
  EXPECT_STREQ(talvane_engine_outcome_word(TALVANE_ENGINE_TIMEOUT), "timeout");
  EXPECT_STREQ(talvane_engine_outcome_word(TALVANE_ENGINE_UNKNOWN), "unknown");
  EXPECT_STREQ(talvane_engine_outcome_word(TALVANE_ENGINE_NOT_STARTED), "not-started");
  // A number that is no outcome gives an empty string, not a null pointer, which EXPECT_STREQ
  // would tell apart.
  EXPECT_STREQ(talvane_engine_outcome_word(99), "");
}

}  // namespace
