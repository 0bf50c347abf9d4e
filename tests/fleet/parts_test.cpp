// The server list, the closing line, the confirmation rule and the
// progress line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "confirm.h"
#include "progress.h"
#include "servers.h"
#include "summary.h"

namespace {

using Names = std::vector<std::string>;

TEST(ParseServers, CommaListsAndLinesInOrder) {
  struct Case {
    const char* list;
    const char* input;  // standard input, for "-"
    Names want;
  } cases[] = {
      {"a", "", {"a"}},
      {"db1, db2 ,10.0.0.3", "", {"db1", "db2", "10.0.0.3"}},
      {"-", "h1\n\n  # a comment\nh2   # trailing comment\n\th3\r\n", {"h1", "h2", "h3"}},
      {"-", "z\ny\nx", {"z", "y", "x"}},  // no newline at the end
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    Names got;
    std::string error;
    EXPECT_TRUE(fleet::parse_servers(c.list, in, &got, &error)) << c.list << ": " << error;
    EXPECT_EQ(got, c.want) << c.list;
  }
}

TEST(ParseServers, RefusesWhatCannotBeAList) {
  struct Case {
    const char* list;
    const char* input;
    const char* error;  // part of the message
  } cases[] = {
      {"", "", "--servers names no server"},
      {"a,,b", "", "--servers item 2 is empty"},
      {"a,b,", "", "--servers item 3 is empty"},
      {"a,b,a", "", "--servers item 3: a is listed twice (also --servers item 1)"},
      {"a b", "", "not a server name: \"a b\""},
      {"-", "# only a comment\n\n", "standard input names no server"},
      {"-", "h1\nh2\nh1\n",
       "standard input line 3: h1 is listed twice (also standard input line 1)"},
      {"-", "h1 h2\n", "standard input line 1: not a server name"},
      {"@/nonexistent/servers.txt", "", "cannot read /nonexistent/servers.txt: No such file"},
      {"@/", "", "/ is a directory"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    Names got = {"untouched"};
    std::string error;
    EXPECT_FALSE(fleet::parse_servers(c.list, in, &got, &error)) << c.list;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.list << ": " << error;
    EXPECT_EQ(got, Names{"untouched"});
  }
}

TEST(ParseServers, ReadsAFile) {
  char path[] = "/tmp/fleet_servers_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "# the east room\n127.0.0.2\n127.0.0.3 # spare\n\n127.0.0.4\n";
  std::istringstream none;
  Names got;
  std::string error;
  EXPECT_TRUE(fleet::parse_servers(std::string("@") + path, none, &got, &error)) << error;
  EXPECT_EQ(got, (Names{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
  std::remove(path);
}

TEST(Summary, CountsByOutcomeMostFrequentFirst) {
  using fleet::Kind;
  using fleet::Outcome;
  const Outcome ok{Kind::kOk, 0, true, "No error."};
  struct Case {
    std::vector<Outcome> outcomes;
    const char* line;
    int status;
  } cases[] = {
      {{ok, ok}, "2 ok, 0 failed", 0},
      {{ok,
        {Kind::kFailed, -129, true, "Access denied."},
        {Kind::kFailed, -180, true, "Do retry."},
        {Kind::kFailed, -180, false, "Do retry (second)."}},
       "1 ok, 3 failed: 2 x -180 (Do retry.), 1 x -129 (Access denied.)",
       1},
      {{{Kind::kFailed, -129, true, "a"}, {Kind::kFailed, -180, true, "b"}},
       "0 ok, 2 failed: 1 x -180 (b), 1 x -129 (a)",
       1},
      // Nothing sent that did not finish: every outcome is known.
      {{ok, {Kind::kTimedOut, 0, false, ""}, {Kind::kNotStarted, 0, false, ""}},
       "1 ok, 0 failed; 1 timed out (0 after the request was sent); 1 not started",
       1},
      // A request that went out and came to no answer: exit 3.
      {{ok, {Kind::kUnknown, 0, true, ""}, {Kind::kNotStarted, 0, false, ""}},
       "1 ok, 0 failed; 1 sent, outcome unknown; 1 not started",
       3},
      {{{Kind::kTimedOut, 0, true, ""}, {Kind::kTimedOut, 0, false, ""}},
       "0 ok, 0 failed; 2 timed out (1 after the request was sent)",
       3},
      {{{Kind::kNoResult, 0, false, "exit status 70"}}, "0 ok, 0 failed; 1 gave no result", 1},
      {{{Kind::kNoResult, 0, true, "signal 11"}}, "0 ok, 0 failed; 1 gave no result", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fleet::summary_line(c.outcomes), c.line);
    EXPECT_EQ(fleet::fleet_status(c.outcomes), c.status) << c.line;
  }
}

TEST(Confirm, OnlyConsentOrOneServerLetsAChangeRun) {
  using fleet::Consent;
  struct Case {
    size_t servers;
    bool yes, terminal;
    const char* answer;
    Consent want;
    bool asked;
  } cases[] = {
      {1, false, false, "", Consent::kGiven, false},
      {5, true, false, "", Consent::kGiven, false},
      {5, false, false, "y\n", Consent::kNeedsYes, false},
      {5, false, true, "y\n", Consent::kGiven, true},
      {5, false, true, " YES \n", Consent::kGiven, true},
      {5, false, true, "n\n", Consent::kDeclined, true},
      {5, false, true, "\n", Consent::kDeclined, true},
      {5, false, true, "", Consent::kDeclined, true},  // end of input
      {5, false, true, "yep\n", Consent::kDeclined, true},
  };
  for (const Case& c : cases) {
    std::istringstream answer(c.answer);
    std::ostringstream prompt;
    EXPECT_EQ(fleet::confirm_change("db stop", c.servers, c.yes, c.terminal, answer, prompt),
              c.want)
        << c.servers << c.yes << c.terminal << c.answer;
    EXPECT_EQ(prompt.str().find("db stop changes 5 servers. Go on? [y/N] ") == 0, c.asked)
        << prompt.str();
  }
}

TEST(ProgressLine, BarCountsRateAndTimeLeft) {
  EXPECT_EQ(fleet::progress_line(0, 1000, 0, 0.5, 80),
            "[........................................] 0/1000  0 failed  0/s  -- left");
  EXPECT_EQ(fleet::progress_line(250, 1000, 3, 0.5, 80),
            "[##########..............................] 250/1000  3 failed  500/s  2s left");
  EXPECT_EQ(fleet::progress_line(100, 1000, 0, 10, 80),
            "[####....................................] 100/1000  0 failed  10/s  1m30s left");
  EXPECT_EQ(fleet::progress_line(1000, 1000, 0, 2, 60),
            "[######################] 1000/1000  0 failed  500/s  0s left");
  // Too narrow for a bar: the counts alone, cut to the width.
  EXPECT_EQ(fleet::progress_line(5, 10, 1, 1, 30), "5/10  1 failed  5/s  1s left");
  EXPECT_EQ(fleet::progress_line(5, 10, 1, 1, 10).size(), 9u);
}

}  // namespace
