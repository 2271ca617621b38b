/*
 * Tests the relaunch helper in two halves: turning command-line flags into a RelaunchArgs, and
 * acting on one by waiting for an old process and then starting the program. The parsing half runs
 * a table of argument lists through the parser. The running half passes run_restarter a set of
 * fakes from Harness, which record the checks and spawns, so a 45 second wait finishes at once and
 * no process is started. Exit codes are 0 for a start, 1 for a failed spawn and 2 for a missing
 * program.
 */
#include "platform/restarter.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "util/time.hpp"

namespace vessarin::platform {
namespace {

using Args = std::vector<std::string>;

// One row of the parser table. An empty optional means the flag was absent or had no value, and a
// wait_pid of 0 means there is no process to wait for.
struct ParseCase {
  const char* name;
  Args args;
  std::optional<std::string> workspace;
  std::uint32_t wait_pid;
  std::optional<std::string> start;
};

class ParseRelaunch : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseRelaunch, ReadsFlagsInAnyOrder) {
  const auto& c = GetParam();
  EXPECT_TRUE(is_relaunch(c.args));
  RelaunchArgs r = parse_relaunch_args(c.args);
  EXPECT_EQ(r.workspace, c.workspace);
  EXPECT_EQ(r.wait_pid, c.wait_pid);
  EXPECT_EQ(r.start, c.start);
}

// A flag takes the next argument as its value whatever it looks like. In "--workspace --start /b"
// the workspace becomes "--start", and "/b" is left as a stray argument, so no start is set. A bad
// pid gives 0 and leaves the other flags intact.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRelaunch,
    ::testing::Values(
        ParseCase{"usual", {"--relaunch", "--wait-pid", "42", "--start", "/bin/v", "--workspace", "/w"}, "/w", 42,
                  "/bin/v"},
        ParseCase{"relaunch_last", {"--start", "/bin/v", "--workspace", "/w", "--wait-pid", "7", "--relaunch"}, "/w",
                  7, "/bin/v"},
        ParseCase{"start_last_without_value", {"--relaunch", "--workspace", "/w", "--start"}, "/w", 0,
                  std::nullopt},
        ParseCase{"repeated_flag_replaces", {"--relaunch", "--start", "/a", "--start", "/b"}, std::nullopt, 0, "/b"},
        ParseCase{"value_that_looks_like_a_flag", {"--relaunch", "--workspace", "--start", "/b"}, "--start", 0,
                  std::nullopt},
        ParseCase{"other_arguments_ignored", {"x", "--relaunch", "--verbose", "--start", "/b", "y"}, std::nullopt, 0,
                  "/b"},
        ParseCase{"pid_with_letters", {"--relaunch", "--wait-pid", "12ab", "--start", "/b"}, std::nullopt, 0, "/b"},
        ParseCase{"negative_pid", {"--relaunch", "--wait-pid", "-5", "--start", "/b"}, std::nullopt, 0, "/b"},
        ParseCase{"plus_pid", {"--relaunch", "--wait-pid", "+5", "--start", "/b"}, std::nullopt, 5, "/b"},
        ParseCase{"wait_pid_last", {"--relaunch", "--start", "/b", "--wait-pid"}, std::nullopt, 0, "/b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero doubles as the answer for unusable text, so a caller can't tell "0" from a parse failure.
// One leading plus is accepted, as the table's "+5" row shows, but a plus needs digits after it.
TEST(ParseWaitPid, AcceptsOnlyUnsigned32BitDecimal) {
  EXPECT_EQ(parse_wait_pid("0"), 0u);
  EXPECT_EQ(parse_wait_pid("4294967295"), 4294967295u);
  EXPECT_EQ(parse_wait_pid("4294967296"), 0u);  // overflow
  EXPECT_EQ(parse_wait_pid(""), 0u);
  EXPECT_EQ(parse_wait_pid("+"), 0u);
  EXPECT_EQ(parse_wait_pid("++1"), 0u);
  EXPECT_EQ(parse_wait_pid(" 1"), 0u);
  EXPECT_EQ(parse_wait_pid("0x10"), 0u);
  EXPECT_EQ(parse_wait_pid("007"), 7u);
}

TEST(IsRelaunch, NeedsTheExactFlag) {
  EXPECT_FALSE(is_relaunch({}));
  // The whole argument must match, so a flag with "=1" attached doesn't count.
  EXPECT_FALSE(is_relaunch({"--relaunch=1", "--start", "x"}));
  EXPECT_FALSE(is_relaunch({"/some/workspace"}));
}

// A restarter with fakes: a process that lives for `alive_polls` checks, a
// recorded spawn, the manual clock.
struct Harness {
  ManualClock clock;
  int alive_checks = 0;
  int alive_polls = 0;  // checks that still answer "alive"
  std::vector<int> checked_pids;
  std::vector<std::vector<std::string>> spawned;
  std::optional<Error> spawn_error;
  std::ostringstream err;

  // The result points at this harness's clock and stream, and its lambdas capture this, so the
  // harness must stay in place and outlive the run.
  RestarterDeps deps() {
    RestarterDeps d;
    d.clock = &clock;
    d.process_alive = [this](int pid) {
      checked_pids.push_back(pid);
      // The count goes up before the comparison. With alive_polls at 5, checks 1 to 5 answer true
      // and the sixth false; with the default 0 the process is gone at the first check.
      return ++alive_checks <= alive_polls;
    };
    d.spawn = [this](const std::vector<std::string>& argv) -> Result<int> {
      // The attempt is recorded before a failure is returned, so failed spawns are in the list
      // too.
      spawned.push_back(argv);
      if (spawn_error) return *spawn_error;
      return 4242;
    };
    d.err = &err;
    return d;
  }
};

TEST(RunRestarter, MissingStartExitsTwoWithoutWaiting) {
  // An absent start and an empty one must be refused alike.
  for (std::optional<std::string> start : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    Harness h;
    // The process would count as alive for long enough that any waiting would show in the checks
    // and the clock.
    h.alive_polls = 1000;
    RelaunchArgs a;
    a.start = start;
    a.wait_pid = 77;
    EXPECT_EQ(run_restarter(a, h.deps()), 2);
    EXPECT_EQ(h.err.str(), "[vessarin] --relaunch is missing --start\n");
    EXPECT_EQ(h.alive_checks, 0);
    EXPECT_TRUE(h.spawned.empty());
    EXPECT_EQ(h.clock.monotonic_ms(), 0);
  }
}

TEST(RunRestarter, NoPidStartsAtOnceWithoutChecking) {
  Harness h;
  RelaunchArgs a;
  a.start = "/opt/v/vessarin";
  EXPECT_EQ(run_restarter(a, h.deps()), 0);
  EXPECT_EQ(h.alive_checks, 0);
  ASSERT_EQ(h.spawned.size(), 1u);
  // Without a workspace the program gets no extra argument, not an empty one.
  EXPECT_EQ(h.spawned[0], (std::vector<std::string>{"/opt/v/vessarin"}));
  EXPECT_EQ(h.err.str(), "");
}

TEST(RunRestarter, PollsEvery200msUntilTheProcessHasGone) {
  Harness h;
  h.alive_polls = 5;
  RelaunchArgs a;
  a.start = "/opt/v/vessarin";
  a.workspace = "/home/me/project";
  a.wait_pid = 1234;
  EXPECT_EQ(run_restarter(a, h.deps()), 0);
  EXPECT_EQ(h.alive_checks, 6);  // five "alive", then gone
  // One pause follows each of the five "alive" answers and none follows the last check, which
  // gives 1000 ms.
  EXPECT_EQ(h.clock.monotonic_ms(), 5 * 200);
  for (int pid : h.checked_pids) EXPECT_EQ(pid, 1234);
  ASSERT_EQ(h.spawned.size(), 1u);
  EXPECT_EQ(h.spawned[0], (std::vector<std::string>{"/opt/v/vessarin", "/home/me/project"}));
}

TEST(RunRestarter, AProcessThatNeverEndsDelaysTheStartBy45Seconds) {
  Harness h;
  h.alive_polls = 1'000'000;
  RelaunchArgs a;
  a.start = "/opt/v/vessarin";
  a.wait_pid = 99;
  EXPECT_EQ(run_restarter(a, h.deps()), 0);
  EXPECT_EQ(h.clock.monotonic_ms(), 45'000);
  // That is 225 checks, each followed by a 200 ms pause. The program starts when the time is up,
  // with no further check.
  EXPECT_EQ(h.alive_checks, 45'000 / 200);
  EXPECT_EQ(h.spawned.size(), 1u);
}

TEST(RunRestarter, PidsThatCannotNameOneProcessAreNotWaitedFor) {
  // Above INT_MAX a pid would turn negative and address a process group.
  Harness h;
  h.alive_polls = 1'000'000;
  RelaunchArgs a;
  a.start = "/opt/v/vessarin";
  // This fits the unsigned 32-bit field but exceeds INT_MAX, 2,147,483,647, so it can't be passed
  // on as a positive int.
  a.wait_pid = 4'000'000'000u;
  EXPECT_EQ(run_restarter(a, h.deps()), 0);
  EXPECT_EQ(h.alive_checks, 0);
}

TEST(RunRestarter, SpawnFailureExitsOneWithTheSystemError) {
  Harness h;
  h.spawn_error = Error(ErrorKind::NotFound, "No such file or directory (os error 2)");
  RelaunchArgs a;
  a.start = "/nowhere/vessarin";
  EXPECT_EQ(run_restarter(a, h.deps()), 1);
  // The error's message is printed unchanged after the fixed prefix and ends with a newline.
  EXPECT_EQ(h.err.str(), "[vessarin] relaunch spawn failed: No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace vessarin::platform
