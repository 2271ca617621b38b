/*
 * Drives the gh wrapper against a fake gh put on PATH, so no test needs an account or the network.
 * Each test sets the fake's answers for a command (its error text, its exit code or a hang), calls
 * the wrapper, and checks what it made of them. Answers must be set before the call they are meant
 * for. The last two tests end a hanging gh from a second thread, once through the clock and once
 * through the stop flag.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "git/github_cli.hpp"
#include "support/fake_gh.hpp"

namespace vessarin::git {
namespace {

using vessarin::testing::FakeGh;

TEST(GhAvailable, TrueOnlyForAGhThatAnswersVersionWithZero) {
  FakeGh gh;
  EXPECT_TRUE(gh_available());
  gh.answer("--version_", "rc", "3");
  EXPECT_FALSE(gh_available());
}

TEST(GhAvailable, FalseWhenGhIsMissing) {
  FakeGh gh;
  std::filesystem::remove(gh.bin() / "gh");
  const char* saved = std::getenv("PATH");
  // Copied into a string because the setenv below may overwrite the storage that getenv points
  // into.
  const std::string old = saved != nullptr ? saved : "";
  ::setenv("PATH", gh.bin().c_str(), 1);  // nothing named gh anywhere on it
  EXPECT_FALSE(gh_available());
  EXPECT_FALSE(github_auth_status());
  ::setenv("PATH", old.c_str(), 1);
}

TEST(GithubAuthStatus, ReadsTheAccountFromStandardErrorWhateverTheExitCode) {
  FakeGh gh;
  gh.answer("auth_status", "err", "github.com\n  \u2713 Logged in to github.com as octo (/x/hosts.yml)\n");
  gh.answer("auth_status", "rc", "1");
  EXPECT_EQ(github_auth_status(), "octo");
  gh.answer("auth_status", "err", "You are not logged into any GitHub hosts.\n");
  EXPECT_EQ(github_auth_status(), std::nullopt);
}

TEST(RunGhCommand, PassesArgumentsAsTheyAre) {
  FakeGh gh;
  auto run = run_gh_command(std::nullopt, {"pr", "view", "a b;$(rm -rf x)", "--json=number"}, {});
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->exited_zero());
  // One argument holds a space, a semicolon and a command substitution. A shell would split or run
  // it, so finding it whole in the recorded call shows that none came between.
  EXPECT_EQ(gh.calls().back(), (std::vector<std::string>{"pr", "view", "a b;$(rm -rf x)", "--json=number"}));
}

TEST(RunGhCommand, AGhThatNeverExitsEndsAtItsLimitOnTheClock) {
  FakeGh gh;
  gh.answer("pr_list", "hang", "");
  ManualClock clock;
  std::atomic<bool> finished{false};
  std::thread advance([&] {
    // Well past any start-up time, move the clock to just short of the limit,
    // then past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // 4999 ms is 1 ms short of the 5000 ms limit; the later 2 ms bring the clock to 5001.
    clock.advance_ms(4999);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(finished.load()) << "ended before its limit";
    clock.advance_ms(2);
  });
  const auto start = std::chrono::steady_clock::now();
  auto run = run_gh_command(std::nullopt, {"pr", "list"}, CommandBounds{5000, &clock, {}});
  // Set before the join, so a run that ended early is seen by the check in the other thread.
  finished = true;
  advance.join();
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->exit_code);
  EXPECT_FALSE(run->exited_zero());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RunGhCommand, TheStopFlagEndsIt) {
  FakeGh gh;
  gh.answer("run_list", "hang", "");
  CancelFlag stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.cancel();
  });
  // The limit is ten minutes of real time, so an end within the test's run comes from the flag.
  auto run = run_gh_command(std::nullopt, {"run", "list"}, CommandBounds{600000, &system_clock(), stop});
  stopper.join();
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->stopped);
  EXPECT_FALSE(run->exited_zero());
}

}  // namespace
}  // namespace vessarin::git
