// The maintenance schedule with a fake pass and a job queue the test runs by
// hand: checks every 60 s, 120 s after a start, never two passes at once,
// nothing with the setting off or no workspace; and the texts the operator
// reads of a pass.
#include "memory_upkeep/upkeep.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

namespace vessarin::app::memory_upkeep {
namespace {

using brain::scheduler::MaintenancePassResult;

// Jobs queue until the test runs them; the look and the pass are counted.
struct FakeWork final : UpkeepWork {
  std::deque<std::function<void()>> jobs;
  bool waiting = true;
  int looks = 0;
  int passes = 0;
  std::function<MaintenancePassResult()> result = [] {
    MaintenancePassResult r;
    r.summary = "Tidy found nothing to archive.";
    return r;
  };
  void post(std::function<void()> job) override { jobs.push_back(std::move(job)); }
  void wake() override {}
  bool work_waiting(const std::filesystem::path&) override {
    ++looks;
    return waiting;
  }
  MaintenancePassResult pass(const std::filesystem::path&) override {
    ++passes;
    return result();
  }
};

struct Rig {
  std::shared_ptr<FakeWork> work = std::make_shared<FakeWork>();
  MemoryUpkeep upkeep{work};
  std::deque<std::function<void()>>& jobs = work->jobs;
  bool& waiting = work->waiting;
  int& looks = work->looks;
  int& passes = work->passes;
  std::function<MaintenancePassResult()>& result = work->result;

  void run_jobs() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
};

const std::optional<std::filesystem::path> kProject = std::filesystem::path("/work/shop");

TEST(MemoryUpkeep, TheScheduleChecksEveryMinuteAndWaitsTwoAfterAPass) {
  Rig rig;
  // The first frame checks; the job finds work and runs a pass.
  EXPECT_FALSE(rig.upkeep.step(0.0, true, kProject));
  EXPECT_TRUE(rig.upkeep.running());
  EXPECT_EQ(rig.upkeep.next_check(), 60.0);
  // While it runs, a check that falls due starts nothing.
  EXPECT_FALSE(rig.upkeep.step(61.0, true, kProject));
  EXPECT_TRUE(rig.jobs.size() == 1);
  rig.run_jobs();
  EXPECT_FALSE(rig.upkeep.running());
  const auto report = rig.upkeep.step(62.0, true, kProject);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->notice, std::optional<std::string>("Tidy found nothing to archive."));
  EXPECT_EQ(rig.upkeep.next_check(), 121.0);  // 61 + 60 already beyond 0 + 120
  EXPECT_EQ(rig.passes, 1);

  // A queue with nothing waiting: looked at, no pass, next check a minute on.
  rig.waiting = false;
  EXPECT_FALSE(rig.upkeep.step(121.0, true, kProject));
  rig.run_jobs();
  EXPECT_FALSE(rig.upkeep.step(122.0, true, kProject));
  EXPECT_EQ(rig.upkeep.next_check(), 181.0);
  EXPECT_EQ(rig.looks, 2);
  EXPECT_EQ(rig.passes, 1);

  // A pass started at 181 puts the next check at 301, not 241.
  rig.waiting = true;
  EXPECT_FALSE(rig.upkeep.step(181.0, true, kProject));
  rig.run_jobs();
  ASSERT_TRUE(rig.upkeep.step(182.0, true, kProject));
  EXPECT_EQ(rig.upkeep.next_check(), 301.0);
  EXPECT_FALSE(rig.upkeep.step(300.0, true, kProject));
  EXPECT_TRUE(rig.jobs.empty());
}

TEST(MemoryUpkeep, NothingStartsWithTheSettingOffOrWithoutAProject) {
  Rig rig;
  EXPECT_FALSE(rig.upkeep.step(0.0, false, kProject));
  EXPECT_FALSE(rig.upkeep.step(60.0, true, std::nullopt));
  EXPECT_TRUE(rig.jobs.empty());
  EXPECT_EQ(rig.upkeep.next_check(), 120.0);
  // Between checks an idle frame asks nothing of anyone.
  for (double t = 60.5; t < 120.0; t += 0.5) EXPECT_FALSE(rig.upkeep.step(t, true, kProject));
  EXPECT_TRUE(rig.jobs.empty());
  EXPECT_EQ(rig.looks, 0);
}

TEST(MemoryUpkeep, APassThatThrowsIsAnErrorOutcomeAndClearsTheRunningMark) {
  Rig rig;
  rig.result = []() -> MaintenancePassResult { throw std::runtime_error("disk on fire"); };
  EXPECT_FALSE(rig.upkeep.step(0.0, true, kProject));
  rig.run_jobs();
  EXPECT_FALSE(rig.upkeep.running());
  const auto report = rig.upkeep.step(1.0, true, kProject);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->error_notice,
            std::optional<std::string>(
                "Automatic memory maintenance could not finish safely: disk on fire. It will retry later."));
  EXPECT_FALSE(report->notice);
  EXPECT_EQ(report->review_suggestions, 0u);
}

TEST(MemoryUpkeep, TheNoticeTextsOfEachOutcome) {
  const std::string kSuffix = " building up that I can clean up - open the Memory tab's Review (reversible), or just ask me to.";
  struct Case {
    const char* name;
    MaintenancePassResult result;
    std::optional<std::string> notice;
    std::uint64_t suggestions;
  };
  const auto with = [](std::optional<std::string> summary, bool reversible, bool recommend, std::uint64_t clusters,
                       std::uint64_t skills) {
    MaintenancePassResult r;
    r.summary = std::move(summary);
    r.reversible = reversible;
    r.cleanup_recommended = recommend;
    r.cleanup_candidates = clusters;
    r.skills_to_deprecate = skills;
    return r;
  };
  const std::vector<Case> cases = {
      {"summary, reversible", with("Tidied automatically \u2014 archived 2 unused memories.", true, false, 1, 0),
       "Tidied automatically \u2014 archived 2 unused memories. All reversible in the Memory tab.", 0},
      {"summary alone", with("Consolidate found nothing redundant.", false, false, 0, 0),
       "Consolidate found nothing redundant.", 0},
      {"one cluster and two skills",
       with("Distilled 1 episode memory.", true, true, 1, 2),
       "Distilled 1 episode memory. All reversible in the Memory tab.\n\nYour brain has 1 duplicate cluster and 2 "
       "unused skills" + kSuffix,
       3},
      {"a suggestion with no counts", with(std::nullopt, false, true, 0, 0),
       "Your brain has some redundant memories" + kSuffix, 0},
      {"three clusters", with(std::nullopt, false, true, 3, 0), "Your brain has 3 duplicate clusters" + kSuffix, 3},
      {"nothing", with(std::nullopt, false, false, 4, 4), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpkeepReport report = upkeep_report(c.result);
    EXPECT_EQ(report.notice, c.notice);
    EXPECT_EQ(report.review_suggestions, c.suggestions);
    EXPECT_FALSE(report.error_notice);
  }
  // A 100 KB summary is passed on whole.
  const UpkeepReport big = upkeep_report(with(std::string(100000, 'x'), false, false, 0, 0));
  ASSERT_TRUE(big.notice);
  EXPECT_EQ(big.notice->size(), 100000u);
}

}  // namespace
}  // namespace vessarin::app::memory_upkeep
