/*
 * These tests pin the exact text of a log line and the behaviour of a log without touching the
 * disk. Formatting is checked by passing the time, run id and elapsed milliseconds directly, while
 * the log objects run on a manual clock that the test advances. The expected strings are complete
 * lines, so a change to a separator or to the field order shows up here.
 */
#include "agent/model/agent_log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "util/time.hpp"

namespace vessarin::agent {
namespace {

TEST(AgentLogLine, FormatIsUtcWithMillisecondsAndRunId) {
  // 2023-11-14T22:13:20.089Z
  EXPECT_EQ(format_agent_log_line(1'700'000'000'089, "1a2b3c4d", 1520, "main", "turn", "#0 msgs=2 tools_so_far=0"),
            "2023-11-14T22:13:20.089Z [run 1a2b3c4d] +1520ms main turn #0 msgs=2 tools_so_far=0");
}

TEST(AgentLogLine, DetailIsTrimmedAndABlankDetailLeavesOneBlank) {
  EXPECT_EQ(format_agent_log_line(0, "00000000", 0, "main", "run-end", "  stop=EndTurn \n"),
            "1970-01-01T00:00:00.000Z [run 00000000] +0ms main run-end stop=EndTurn");
  // A detail made only of blanks is trimmed to nothing, but the separator after the event name
  // stays, so the line ends in one space.
  EXPECT_EQ(format_agent_log_line(0, "00000000", 7, "delegate:Scout", "steer", " \t "),
            "1970-01-01T00:00:00.000Z [run 00000000] +7ms delegate:Scout steer ");
}

TEST(AgentLogLine, LineBreaksInsideTheDetailStayOnOneLine) {
  // The line feed is written as a backslash and an n, so text that looks like a log entry cannot
  // start a line of its own. One call therefore yields one line for whoever reads the file.
  const std::string line =
      format_agent_log_line(0, "abcdef01", 1, "main", "steer", "first\n1970-01-01T00:00:00.000Z [run x] fake\r\nend");
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_NE(line.find("first\\n1970"), std::string::npos);
}

TEST(AgentLog, RunIdIsEightLowerCaseHexCharacters) {
  const std::regex hex8("^[0-9a-f]{8}$");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = new_run_id();
    EXPECT_TRUE(std::regex_match(id, hex8)) << id;
    seen.insert(id);
  }
  // The ids are not required to be unique: 50 draws may repeat, as long as at least 46 differ.
  EXPECT_GT(seen.size(), 45u);
}

TEST(AgentLog, ElapsedCountsFromCreationOnTheRunClock) {
  ManualClock clock(1'700'000'000'000);
  AgentLog log("deadbeef", std::nullopt, false, clock);
  // The log keeps reading the clock it was given, so the clock must outlive it. The start is taken
  // at construction, which makes the elapsed time exactly the 1234 ms added here.
  clock.advance_ms(1234);
  EXPECT_EQ(log.elapsed_ms(), 1234);
}

TEST(AgentLog, VerboseEchoesToStandardError) {
  ManualClock clock(1'700'000'000'000);
  AgentLog log("deadbeef", std::nullopt, true, clock);
  clock.advance_ms(5);
  ::testing::internal::CaptureStderr();
  append_agent_log(log, "main", "run-start", "agent=\u2014 provider=x");
  // The capture ends before the comparison, so that a failure message is not swallowed by it. The
  // echo is the log line with "[agent] " in front.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[agent] 2023-11-14T22:13:20.005Z [run deadbeef] +5ms main run-start agent=\u2014 provider=x\n");

  AgentLog quiet("deadbeef", std::nullopt, false, clock);
  ::testing::internal::CaptureStderr();
  append_agent_log(quiet, "main", "turn", "#1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(RunStartDetail, DashForNoAgentAndAutoForNoModel) {
  EXPECT_EQ(run_start_detail("", "anthropic", "", true, false, true, 2),
            "agent=\u2014 provider=anthropic model=auto read_only=true can_delegate=false auto_continue=true images=2");
  // All three flags are the opposite of those in the first call, so one stuck at a fixed value
  // would fail in one of the two.
  EXPECT_EQ(run_start_detail("Ada", "codex", "gpt-5", false, true, false, 0),
            "agent=Ada provider=codex model=gpt-5 read_only=false can_delegate=true auto_continue=false images=0");
}

TEST(AgentLogPath, UnderTheWorkspaceLogsFolder) {
  EXPECT_EQ(agent_log_path("/work/proj"), std::filesystem::path("/work/proj/.vessarin/logs/agent.log"));
}

}  // namespace
}  // namespace vessarin::agent
