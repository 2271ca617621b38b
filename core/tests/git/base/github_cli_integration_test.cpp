#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "git/base/github_cli.hpp"
#include "support/fake_gh.hpp"
#include "support/stepped_clock.hpp"
#include "support/wait.hpp"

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
  EXPECT_EQ(gh.calls().back(), (std::vector<std::string>{"pr", "view", "a b;$(rm -rf x)", "--json=number"}));
}

TEST(RunGhCommand, AGhThatNeverExitsEndsAtItsLimitOnTheClock) {
  FakeGh gh;
  gh.answer("pr_list", "hang", "");
  ::vessarin::testing::SteppedClock clock(0);  // stands still until moved by hand
  std::atomic<bool> finished{false};
  std::thread advance([&] {
    // Once the run watches its gh, move the clock to just short of the limit,
    // let the run look at it a few times, then move it past.
    ::vessarin::testing::wait_until([&] { return clock.readings() >= 2; });
    clock.advance_ms(4999);
    const std::int64_t seen = clock.readings();
    ::vessarin::testing::wait_until([&] { return finished.load() || clock.readings() >= seen + 3; });
    EXPECT_FALSE(finished.load()) << "ended before its limit";
    clock.advance_ms(2);
  });
  auto run = run_gh_command(std::nullopt, {"pr", "list"}, CommandBounds{5000, &clock, {}});
  finished = true;
  advance.join();
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->exit_code);
  EXPECT_FALSE(run->exited_zero());
}

TEST(RunGhCommand, TheStopFlagEndsIt) {
  FakeGh gh;
  gh.answer("run_list", "hang", "");
  CancelFlag stop;
  ::vessarin::testing::SteppedClock clock(0);  // stands still: only the stop can end the run
  std::thread stopper([&] {
    // Stops once the run watches its gh.
    ::vessarin::testing::wait_until([&] { return clock.readings() >= 2; });
    stop.cancel();
  });
  auto run = run_gh_command(std::nullopt, {"run", "list"}, CommandBounds{600000, &clock, stop});
  stopper.join();
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->stopped);
  EXPECT_FALSE(run->exited_zero());
}

}  // namespace
}  // namespace vessarin::git
