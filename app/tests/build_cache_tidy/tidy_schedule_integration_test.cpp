// The build caches' tidy schedule on an injected input clock, with fixture
// caches on disk and a job runner that holds each job until the test lets
// it run.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "build_cache_tidy/tidy_schedule.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::app::build_cache_tidy {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::system_clock;

// Jobs kept until run_all(); wakes counted.
struct HeldJobs {
  std::vector<std::function<void()>> jobs;
  int posted = 0;
  int wakes = 0;
  TidyParts parts() {
    return TidyParts{[this](std::function<void()> job) {
                       ++posted;
                       jobs.push_back(std::move(job));
                     },
                     [this] { ++wakes; }, {}};
  }
  void run_all() {
    for (auto& job : std::exchange(jobs, {})) job();
  }
};

class TidySchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_text(cache() / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
    testing::write_text(cache() / "debug" / "incremental" / "s" / "q.bin", std::string(2048, 'q'));
  }
  void TearDown() override {
    held_.run_all();  // nothing waits for a job at the end
  }
  stdfs::path cache() const { return root_.path() / ".vessarin" / "swarm-target"; }
  stdfs::path marker() const { return cache() / ".vessarin-last-prune"; }
  void marker_dated(Clock::time_point when) {
    testing::write_text(marker(), "");
    stdfs::last_write_time(marker(), stdfs::file_time_type::clock::now() +
                                         std::chrono::duration_cast<stdfs::file_time_type::duration>(when - Clock::now()));
  }
  std::optional<std::string> step(double now, bool run_active = false, bool enabled = true) {
    return tidy_.step(now, enabled, run_active, workspace_);
  }

  testing::TempDir root_;
  std::optional<stdfs::path> workspace_ = root_.path();
  HeldJobs held_;
  BuildCacheTidy tidy_{held_.parts()};
};

TEST_F(TidySchedule, ChecksEvery300SecondsAndWaits900AfterAStart) {
  marker_dated(Clock::now() - std::chrono::hours(1));
  EXPECT_EQ(step(0), std::nullopt);
  EXPECT_EQ(tidy_.next_check(), 300.0);
  EXPECT_EQ(held_.posted, 0);
  // The marker grows old between checks: only the check at 300 sees it.
  marker_dated(Clock::now() - std::chrono::hours(24 * 8));
  (void)step(299.9);
  EXPECT_EQ(held_.posted, 0);
  (void)step(300);
  EXPECT_EQ(held_.posted, 1);
  EXPECT_EQ(tidy_.next_check(), 1200.0);
}

TEST_F(TidySchedule, NoTidyWhileARunIsActiveWithoutTheSettingOrWithoutAWorkspace) {
  EXPECT_EQ(step(0, /*run_active=*/true), std::nullopt);
  EXPECT_EQ(tidy_.next_check(), 300.0);
  (void)step(300, false, /*enabled=*/false);
  EXPECT_EQ(tidy_.next_check(), 600.0);
  workspace_.reset();
  (void)step(600);
  EXPECT_EQ(held_.posted, 0);
  workspace_ = root_.path();
  (void)step(900);
  EXPECT_EQ(held_.posted, 1);
}

TEST_F(TidySchedule, AMarkerDatedInTheFutureMakesTheTidyDue) {
  marker_dated(Clock::now() + std::chrono::hours(2));
  (void)step(0);
  EXPECT_EQ(held_.posted, 1);
  EXPECT_EQ(tidy_.next_check(), 900.0);
}

TEST_F(TidySchedule, OneJobAtATimeAndItsNoticeOnTheFrameAfterIt) {
  (void)step(0);
  ASSERT_EQ(held_.posted, 1);
  EXPECT_TRUE(tidy_.running());
  // Still held at the next due check: nothing more starts.
  EXPECT_EQ(step(900), std::nullopt);
  EXPECT_EQ(held_.posted, 1);
  EXPECT_EQ(tidy_.next_check(), 1200.0);

  held_.run_all();
  EXPECT_FALSE(tidy_.running());
  EXPECT_EQ(held_.wakes, 1);
  const std::optional<std::string> notice = step(901);
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice,
            "Tidied the build cache \u2014 reclaimed 2.00 KB across 1 files. dropped debug/incremental (2.00 KB) "
            "\u2014 edit-cycle state, no value across worktrees. Nothing was lost: cargo rebuilds anything it still "
            "needs.");
  EXPECT_EQ(step(902), std::nullopt);
  EXPECT_TRUE(stdfs::exists(marker()));
}

TEST_F(TidySchedule, ARunStartedAfterTheJobWasPostedStopsItBeforeAnyRemoval) {
  (void)step(0);
  ASSERT_EQ(held_.posted, 1);
  // A run starts on the frame after: the flag is raised before the job runs.
  (void)step(1, /*run_active=*/true);
  held_.run_all();
  EXPECT_EQ(step(2, true), std::nullopt);
  EXPECT_TRUE(stdfs::exists(cache() / "debug" / "incremental" / "s" / "q.bin"));
  EXPECT_FALSE(stdfs::exists(marker()));
}

TEST_F(TidySchedule, ATidyThatReclaimedNothingGivesNoNotice) {
  stdfs::remove_all(cache() / "debug");
  (void)step(0);
  held_.run_all();
  EXPECT_EQ(step(1), std::nullopt);
  EXPECT_TRUE(stdfs::exists(marker()));
}

}  // namespace
}  // namespace vessarin::app::build_cache_tidy
