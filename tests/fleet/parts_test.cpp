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

// A reader over one text for "-" and one file.
fleet::Reader reader(const std::string& input) {
  // The closure copies the input, so it outlives the argument it was made from. Each return uses
  // the comma operator: the assignment happens first, then the bool after the comma is the result.
  // "-" succeeds, "/huge" fails as too large and any other source as missing.
  return [input](const std::string& source, std::string* text, std::string* reason) {
    if (source == "-") return *text = input, true;
    if (source == "/huge") return *reason = "it is larger than 64 MiB", false;
    return *reason = "No such file or directory", false;
  };
}

TEST(ParseServers, ItemsRangesAndLinesInOrderEachHostOnce) {
  struct Case {
    const char* list;
    const char* input;  // standard input, for "-"
    Names want;
    // One message for each host left out, naming the later mention, then the one that was kept.
    // Items and lines count from 1.
    Names dropped;
  } cases[] = {
      {"a", "", {"a"}, {}},
      {"db1, db2 ,10.0.0.3", "", {"db1", "db2", "10.0.0.3"}, {}},
      {"-", "h1\n\n  # a comment\nh2   # trailing comment\n\th3\r\n", {"h1", "h2", "h3"}, {}},
      {"-", "z\ny\nx", {"z", "y", "x"}, {}},  // no newline at the end
      // Ranges as the simulator's --hosts takes them; a name with a dash is a name.
      {"127.0.0.254-127.0.1.1,db-1",
       "",
       {"127.0.0.254", "127.0.0.255", "127.0.1.0", "127.0.1.1", "db-1"},
       {}},
      // One host twice, in one form or another: run once, said.
      {"a,b,a", "", {"a", "b"}, {"a (--servers item 3) is a (--servers item 1)"}},
      {"127.0.0.2,127.0.0.02,DB1,db1.",
       "",
       {"127.0.0.2", "DB1"},
       {"127.0.0.02 (--servers item 2) is 127.0.0.2 (--servers item 1)",
        "db1. (--servers item 4) is DB1 (--servers item 3)"}},
      {"-",
       "127.0.0.3\n127.0.0.2-127.0.0.4\n",
       {"127.0.0.3", "127.0.0.2", "127.0.0.4"},
       {"127.0.0.3 (standard input line 2) is 127.0.0.3 (standard input line 1)"}},
  };
  for (const Case& c : cases) {
    fleet::ServerList got;
    std::string error;
    EXPECT_TRUE(fleet::parse_servers(c.list, reader(c.input), &got, &error))
        << c.list << ": " << error;
    EXPECT_EQ(got.servers, c.want) << c.list;
    EXPECT_EQ(got.dropped, c.dropped) << c.list;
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
      {"a b", "", "not a server name: \"a b\""},
      {"-", "# only a comment\n\n", "standard input names no server"},
      {"-", "h1 h2\n", "standard input line 1: not a server name"},
      {"127.0.0.9-127.0.0.2", "", "--servers item 1: range 127.0.0.9-127.0.0.2 runs backwards"},
      {"10.0.0.0-10.1.0.0", "", "--servers item 1: more than 65536 servers"},
      {"@/nonexistent/servers.txt", "", "cannot read /nonexistent/servers.txt: No such file"},
      {"@/huge", "", "cannot read /huge: it is larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    fleet::ServerList got;
    // A refused list must leave the result alone. Storing names while parsing would show here:
    // "a,,b" has a good first item before the empty one.
    got.servers = {"untouched"};
    std::string error;
    EXPECT_FALSE(fleet::parse_servers(c.list, reader(c.input), &got, &error)) << c.list;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.list << ": " << error;
    EXPECT_EQ(got.servers, Names{"untouched"});
  }
}

TEST(Summary, CountsByOutcomeMostFrequentFirst) {
  using fleet::Kind;
  using fleet::Outcome;
  // The fields are the kind, the code, whether the request was sent, and the text. The sent flag
  // decides between exit statuses 1 and 3 for outcomes that never got an answer.
  const Outcome ok{Kind::kOk, 0, true, "No error."};
  // Failures are grouped by code, and the first text seen speaks for the group, so "Do retry
  // (second)." is not shown. With one failure each, -180 still comes before -129 although it
  // stands second in the list. The status is 0 when all are ok and 3 when a request went out
  // without a known outcome; otherwise it is 1. A failure with an answer counts as known, even
  // when sent.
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
  // One server or the yes flag is enough without a question. Without a terminal the answer is not
  // used, even if it says "y". When asked, blanks and case are ignored, but just "y" and "yes"
  // consent; an empty line, end of input and "yep" decline.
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
    // find() gives 0 when the prompt starts with the question and npos when it is absent, so one
    // comparison covers both cases. The text is fixed at 5 servers, which fits because the rows
    // that expect a question all have 5.
    EXPECT_EQ(prompt.str().find("db stop changes 5 servers. Go on? [y/N] ") == 0, c.asked)
        << prompt.str();
  }
}

TEST(ProgressLine, BarCountsRateAndTimeLeft) {
  // The arguments are done, total, failed, seconds elapsed and width. With nothing done there is
  // no rate to divide by, so the time left is shown as dashes.
  EXPECT_EQ(fleet::progress_line(0, 1000, 0, 0.5, 80),
            "[........................................] 0/1000  0 failed  0/s  -- left");
  // 250 in 0.5 s is 500/s; the remaining 750 need 1.5 s, shown as 2s. A quarter done fills 10 of
  // the 40 cells.
  EXPECT_EQ(fleet::progress_line(250, 1000, 3, 0.5, 80),
            "[##########..............................] 250/1000  3 failed  500/s  2s left");
  EXPECT_EQ(fleet::progress_line(100, 1000, 0, 10, 80),
            "[####....................................] 100/1000  0 failed  10/s  1m30s left");
  // At 60 columns the counts keep their full text and the bar shrinks.
  EXPECT_EQ(fleet::progress_line(1000, 1000, 0, 2, 60),
            "[######################] 1000/1000  0 failed  500/s  0s left");
  // While every worker waits the time left counts down: 100 done in the
  // first 10 s foretold 90 s more; 30 s later, 60 s are left, not more.
  EXPECT_EQ(fleet::progress_line(100, 1000, 0, 40, 80, 30),
            "[####....................................] 100/1000  0 failed  2/s  1m00s left");
  // 90 s foretold less 190 s waited is negative, so it is held at 0.
  EXPECT_EQ(fleet::progress_line(100, 1000, 0, 200, 80, 190),
            "[####....................................] 100/1000  0 failed  0/s  0s left");
  // Too narrow for a bar: the counts alone, cut to the width.
  EXPECT_EQ(fleet::progress_line(5, 10, 1, 1, 30), "5/10  1 failed  5/s  1s left");
  // Cut to 9 characters for a width of 10, so the last column stays free.
  EXPECT_EQ(fleet::progress_line(5, 10, 1, 1, 10).size(), 9u);
}

}  // namespace
