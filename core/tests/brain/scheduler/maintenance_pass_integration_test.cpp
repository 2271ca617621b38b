// The maintenance pass over a real queue file with fake job bodies and a
// manual clock: the budget, the choice of the job, back-off and failure, the
// recovery of a job an ended process left running, the fingerprints, the
// summaries, and one pass per project at a time.
#include "brain/scheduler/maintenance_pass.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <thread>

#include "brain/scheduler/maintenance_queue.hpp"
#include "support/fake_maintenance_pass_backend.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain::scheduler {
namespace {

namespace stdfs = std::filesystem;
using Kind = MaintenanceJobKind;
using JobStatus = MaintenanceJobStatus;

// Unix milliseconds, fixed so that the expected queue times can be computed exactly.
constexpr std::int64_t kStart = 1'800'000'000'000;

// The rig is itself the script: tests set the fields it inherits, such as model or review, and the
// backends made by deps() are given the rig and its clock. Each rig has its own folder, so queue
// files of different rigs stay apart.
struct PassRig : testing::MaintenanceScript {
  testing::TempDir dir{"vessarin-pass"};
  ManualClock clock{kStart};

  const stdfs::path& ws() const { return dir.path(); }

  testing::FakeMaintenancePassBackend deps() { return testing::FakeMaintenancePassBackend(clock, *this); }
  MaintenancePassResult pass() { return run_maintenance_pass(ws(), deps()); }

  MaintenanceQueue queue() const { return MaintenanceQueue::load(ws()); }
  void seed(const MaintenanceQueue& q) { ASSERT_TRUE(MaintenanceQueue::save(ws(), q, clock)); }
  // A queue whose window started now with `used` units spent and these
  // pending jobs, in order.
  void seed_pending(std::uint32_t used, std::initializer_list<std::pair<Kind, const char*>> jobs) {
    MaintenanceQueue q;
    q.cost_window_start = queue_time(clock.now_ms());
    q.cost_used = used;
    for (const auto& [kind, fingerprint] : jobs) q.enqueue(kind, fingerprint, clock.now_ms());
    seed(q);
  }
  MaintenanceJob job(std::string_view fingerprint) const {
    for (const auto& j : queue().jobs) {
      if (j.fingerprint == fingerprint) return j;
    }
    // The ASSERT macros return without a value and would not compile in this method, so the
    // failure is recorded and an empty job goes back to the caller.
    ADD_FAILURE() << "no job " << fingerprint;
    return {};
  }
};

// The rows fit a budget of 8 units in a window, with distill at 2, consolidate at 3 and tidy at 0.
// So 6 + 2 = 8 runs and 7 + 2 = 9 does not; 5 + 3 = 8 runs and 6 + 3 = 9 does not. Without a
// model, consolidate costs nothing and distill cannot run.
TEST(MaintenancePass, BudgetTable) {
  const struct {
    bool model;
    std::uint32_t used;
    Kind first;
    std::optional<Kind> runs;
    std::uint32_t used_after;
  } cases[] = {
      {true, 6, Kind::Distill, Kind::Distill, 8},
      {true, 7, Kind::Distill, Kind::AutoTidy, 7},
      {true, 6, Kind::Consolidate, Kind::AutoTidy, 6},
      {true, 5, Kind::Consolidate, Kind::Consolidate, 8},
      {false, 6, Kind::Consolidate, Kind::Consolidate, 6},
      {false, 0, Kind::Distill, Kind::AutoTidy, 0},
  };
  for (const auto& c : cases) {
    PassRig rig;
    rig.model = c.model;
    // The tidy is queued second as the fallback: it runs when the first job cannot, which shows
    // that a job that has to wait does not block those behind it.
    rig.seed_pending(c.used, {{c.first, "first"}, {Kind::AutoTidy, "auto-tidy"}});
    const MaintenancePassResult r = rig.pass();
    EXPECT_EQ(r.kind, c.runs);
    EXPECT_EQ(rig.queue().cost_used, c.used_after) << c.used;
    const MaintenanceJob first = rig.job("first");
    const bool first_ran = c.runs == c.first;
    // A job that was passed over stays Pending with no attempt counted, so waiting does not use up
    // its tries.
    EXPECT_EQ(first.status, first_ran ? JobStatus::Succeeded : JobStatus::Pending);
    EXPECT_EQ(first.attempts, first_ran ? 1u : 0u);
    if (first_ran) {
      EXPECT_EQ(first.cost_units, c.used_after - c.used);
    }
  }
}

TEST(MaintenancePass, NoModelQueuesNoDistillAndAnEarlierOneWaits) {
  PassRig rig;
  rig.episodes = {"e1"};
  rig.seed_pending(0, {{Kind::Distill, "distill:old"}});
  const MaintenancePassResult r = rig.pass();
  // Waiting for a model is not a failure: no job ran, no error is reported, and the new episode e1
  // added no second job.
  EXPECT_FALSE(r.kind);
  EXPECT_FALSE(r.error);
  const MaintenanceQueue q = rig.queue();
  ASSERT_EQ(q.jobs.size(), 1u);
  EXPECT_EQ(q.jobs[0].status, JobStatus::Pending);
  EXPECT_TRUE(rig.ran.empty());
}

TEST(MaintenancePass, BackedOffJobsWaitForTheirTime) {
  // The limit is inclusive: a time equal to now is due. A time that is missing or does not parse
  // counts as due too, so such a job cannot wait for ever.
  const struct {
    std::optional<std::string> next;
    bool starts;
  } cases[] = {{queue_time(kStart + 1000), false},
               {queue_time(kStart), true},
               {"later today", true},
               {std::nullopt, true}};
  for (const auto& c : cases) {
    PassRig rig;
    MaintenanceQueue q;
    q.enqueue(Kind::AutoTidy, "auto-tidy", kStart - 60'000);
    q.jobs[0].status = JobStatus::BackedOff;
    q.jobs[0].attempts = 1;
    q.jobs[0].next_attempt_at = c.next;
    rig.seed(q);
    EXPECT_EQ(rig.pass().kind.has_value(), c.starts) << c.next.value_or("none");
    EXPECT_EQ(rig.queue().jobs[0].attempts, c.starts ? 2u : 1u);
  }
}

TEST(MaintenancePass, AFailingTidyBacksOffFourTimesThenFails) {
  PassRig rig;
  rig.tidy_due = true;
  rig.tidy_outcome = JobOutcome{false, "", {}, "the store is locked"};
  // Seconds to wait after attempts one to four, doubling from 60. The fifth failure gets no
  // further wait and is final.
  const std::int64_t waits[] = {60, 120, 240, 480};
  for (std::int64_t wait : waits) {
    const std::int64_t at = rig.clock.now_ms();
    const MaintenancePassResult r = rig.pass();
    EXPECT_EQ(r.kind, Kind::AutoTidy);
    EXPECT_EQ(r.error, "the store is locked");
    const MaintenanceJob j = rig.job("auto-tidy");
    EXPECT_EQ(j.status, JobStatus::BackedOff);
    EXPECT_EQ(j.next_attempt_at, queue_time(at + wait * 1000));
    EXPECT_EQ(j.summary, "");
    // Not due a second before.
    rig.clock.advance_ms(wait * 1000 - 1000);
    // The tidy is still due here, yet the backed-off job is neither run early nor queued a second
    // time; one job is left after all the rounds.
    EXPECT_FALSE(rig.pass().kind);
    rig.clock.advance_ms(1000);
  }
  const MaintenancePassResult fifth = rig.pass();
  EXPECT_EQ(fifth.error, "the store is locked");
  MaintenanceQueue q = rig.queue();
  ASSERT_EQ(q.jobs.size(), 1u);
  EXPECT_EQ(q.jobs[0].status, JobStatus::Failed);
  EXPECT_EQ(q.jobs[0].attempts, 5u);
  // The next pass with a tidy due queues and runs a new one.
  rig.tidy_outcome = JobOutcome{true, "Tidy found nothing to archive.", {}, "one note"};
  const MaintenancePassResult again = rig.pass();
  EXPECT_EQ(again.summary, "Tidy found nothing to archive.");
  // A successful job may carry a note: it is kept in the job's error field, checked below, but is
  // not reported as the pass's error.
  EXPECT_FALSE(again.error);
  q = rig.queue();
  ASSERT_EQ(q.jobs.size(), 2u);
  EXPECT_EQ(q.jobs[1].status, JobStatus::Succeeded);
  EXPECT_EQ(q.jobs[1].error, "one note");
  EXPECT_EQ(q.jobs[1].attempts, 1u);
  // The sixth wait would be 60 x 32 = 1920 seconds, above the limit of 1800. Forty checks that the
  // limit still holds when the doubling would give a huge number.
  EXPECT_EQ(backoff_seconds(6), 1800);
  EXPECT_EQ(backoff_seconds(40), 1800);
}

TEST(MaintenancePass, AJobLeftRunningIsResetAndRunsAgain) {
  PassRig rig;
  MaintenanceQueue q;
  q.enqueue(Kind::AutoTidy, "auto-tidy", kStart - 1000);
  q.jobs[0].status = JobStatus::Running;
  // The reset keeps these two attempts, so the new start counts as the third.
  q.jobs[0].attempts = 2;
  rig.seed(q);
  rig.tidy_outcome.reversible_ids = {"m1"};
  const MaintenancePassResult r = rig.pass();
  EXPECT_EQ(r.reset_jobs, 1u);
  EXPECT_EQ(r.kind, Kind::AutoTidy);
  EXPECT_TRUE(r.reversible);
  const MaintenanceJob j = rig.job("auto-tidy");
  EXPECT_EQ(j.attempts, 3u);
  EXPECT_EQ(j.status, JobStatus::Succeeded);
  EXPECT_EQ(j.reversible_ids, std::vector<std::string>{"m1"});

  // Without a due job the reset stays recorded.
  PassRig idle;
  // Distill needs a model and this rig has none, so the job is reset but cannot start. Its
  // fingerprint is still "auto-tidy", by which it is looked up below.
  q.jobs[0].kind = Kind::Distill;
  idle.seed(q);
  EXPECT_EQ(idle.pass().reset_jobs, 1u);
  EXPECT_EQ(idle.job("auto-tidy").status, JobStatus::Pending);
  EXPECT_EQ(idle.job("auto-tidy").error, kRecoveredAfterRestart);
}

TEST(MaintenancePass, Fingerprints) {
  PassRig rig;
  rig.model = true;
  rig.episodes = {"b", "a", "c"};
  rig.review.duplicate_clusters = {{"x", "y"}};
  rig.review.supersession_pairs = {{"y", "z"}};
  rig.review.unused_skills = {"s"};
  rig.seed_pending(8, {});  // nothing affordable: the jobs stay queued
  const MaintenancePassResult r = rig.pass();
  EXPECT_EQ(r.cleanup_candidates, 2u);
  EXPECT_EQ(r.skills_to_deprecate, 1u);
  EXPECT_FALSE(r.cleanup_recommended);
  const MaintenanceQueue q = rig.queue();
  ASSERT_EQ(q.jobs.size(), 2u);
  EXPECT_EQ(q.jobs[0].fingerprint, "distill:b,a,c");
  EXPECT_EQ(q.jobs[0].kind, Kind::Distill);
  // The ids of clusters, pairs and skills are merged: {x, y}, {y, z} and s give s,x,y,z, sorted
  // and with y once. The distill fingerprint above keeps its episodes in the order given.
  EXPECT_EQ(q.jobs[1].fingerprint, "consolidate:s,x,y,z");
  EXPECT_EQ(q.jobs[1].kind, Kind::Consolidate);
}

// The rows fit a rule of three of one kind or five in all: 2 + 2 + 1 = 5 is recommended, 2 + 2 = 4
// is not.
TEST(MaintenancePass, CleanupRecommendedTable) {
  const struct {
    std::size_t clusters, pairs, skills;
    bool recommended;
  } cases[] = {{3, 0, 0, true}, {0, 3, 0, true}, {0, 0, 3, true}, {2, 2, 1, true}, {2, 2, 0, false}, {0, 0, 0, false}};
  for (const auto& c : cases) {
    PassRig rig;
    for (std::size_t i = 0; i < c.clusters; ++i) rig.review.duplicate_clusters.push_back({"c" + std::to_string(i)});
    for (std::size_t i = 0; i < c.pairs; ++i) rig.review.supersession_pairs.push_back({"p", "q" + std::to_string(i)});
    for (std::size_t i = 0; i < c.skills; ++i) rig.review.unused_skills.push_back("s" + std::to_string(i));
    EXPECT_EQ(rig.pass().cleanup_recommended, c.recommended) << c.clusters << c.pairs << c.skills;
  }
}

TEST(MaintenancePass, UnchangedWorkIsNotQueuedAgain) {
  PassRig rig;
  rig.review.duplicate_clusters = {{"x", "y"}};
  const MaintenancePassResult first = rig.pass();
  EXPECT_EQ(first.kind, Kind::Consolidate);
  EXPECT_EQ(first.summary, "Consolidate found nothing redundant.");
  rig.clock.advance_ms(120'000);
  const MaintenancePassResult second = rig.pass();
  // The finished job has the same fingerprint, so no second one is queued although the review
  // still reports the cluster.
  EXPECT_FALSE(second.kind);
  EXPECT_EQ(rig.queue().jobs.size(), 1u);
  // Other records make other work.
  rig.review.duplicate_clusters = {{"x", "w"}};
  rig.clock.advance_ms(120'000);
  EXPECT_EQ(rig.pass().kind, Kind::Consolidate);
  EXPECT_EQ(rig.queue().jobs.size(), 2u);
  EXPECT_EQ(rig.ran.size(), 2u);

  // The same for distillation.
  PassRig d;
  d.model = true;
  d.episodes = {"e1"};
  EXPECT_EQ(d.pass().kind, Kind::Distill);
  d.clock.advance_ms(120'000);
  EXPECT_FALSE(d.pass().kind);
  EXPECT_EQ(d.ran.size(), 1u);
}

TEST(MaintenancePass, OnePassAtATime) {
  PassRig rig;
  rig.tidy_due = true;
  // Two signals fix the order: `entered` tells the test that the first pass is inside its job, and
  // `go_on` lets that job end.
  std::promise<void> entered;
  std::promise<void> go_on;
  std::shared_future<void> resume = go_on.get_future().share();
  rig.during_work = [&] {
    entered.set_value();
    resume.wait();
  };
  // launch::async is needed: a deferred call would not start before first.get(), and the wait for
  // `entered` would hang.
  std::future<MaintenancePassResult> first = std::async(std::launch::async, [&] { return rig.pass(); });
  entered.get_future().wait();
  // A second pass while the first one's job works: it does nothing.
  PassRig other;
  other.tidy_due = true;
  // Uses the other rig's backend on the first rig's folder, so the refusal has to go by the
  // project and not by the backend object.
  const MaintenancePassResult second = run_maintenance_pass(rig.ws(), other.deps());
  EXPECT_EQ(second.error, kPassRunning);
  EXPECT_FALSE(second.kind);
  EXPECT_TRUE(other.ran.empty());
  go_on.set_value();
  const MaintenancePassResult done = first.get();
  EXPECT_EQ(done.kind, Kind::AutoTidy);
  EXPECT_EQ(done.reset_jobs, 0u);
  const MaintenanceQueue q = rig.queue();
  ASSERT_EQ(q.jobs.size(), 1u);
  EXPECT_EQ(q.jobs[0].status, JobStatus::Succeeded);
  // A second pass that took the running job for one left behind would have reset it; one attempt
  // and no reset show that it was left alone.
  EXPECT_EQ(q.jobs[0].attempts, 1u);
}

TEST(MaintenancePass, AnUnparsableQueueIsMovedAsideBeforeAFreshOneIsSaved) {
  PassRig rig;
  const stdfs::path file = maintenance_jobs_path(rig.ws());
  // An ofstream does not create folders. The block around it closes the file, so the text is on
  // disk before the pass loads it.
  stdfs::create_directories(file.parent_path());
  { std::ofstream(file) << R"({"jobs": [{"id": "mnt_1"}]})"; }
  EXPECT_FALSE(rig.pass().error);
  int aside = 0;
  for (const auto& e : stdfs::directory_iterator(file.parent_path())) {
    if (e.path().filename().string().starts_with("maintenance-jobs.json.corrupt-")) ++aside;
  }
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(rig.queue().cost_window_start, queue_time(kStart));
}

TEST(MaintenanceSummaries, SingularAndPlural) {
  EXPECT_EQ(tidy_summary(2, 3), "Tidied automatically \u2014 archived 2 unused memories and cleared 3 dead links.");
  EXPECT_EQ(tidy_summary(1, 0), "Tidied automatically \u2014 archived 1 unused memory.");
  EXPECT_EQ(tidy_summary(0, 1), "Tidied automatically \u2014 cleared 1 dead links.");
  EXPECT_EQ(tidy_summary(0, 0), "Tidy found nothing to archive.");
  EXPECT_EQ(distill_summary(1), "Distilled 1 episode memory.");
  EXPECT_EQ(distill_summary(3), "Distilled 3 episode memories.");
  EXPECT_EQ(distill_summary(0), "Distill skipped ungrounded or empty proposals.");
  ConsolidationOutcome o;
  EXPECT_EQ(consolidate_summary(o), "Consolidate found nothing redundant.");
  o.clusters = 1;
  o.retired = 1;
  EXPECT_EQ(consolidate_summary(o), "Consolidated 1 cluster and retired 1 memory.");
  o.clusters = 2;
  o.retired = 5;
  EXPECT_EQ(consolidate_summary(o), "Consolidated 2 clusters and retired 5 memories.");
  // Both counts in the text are zero, but a deprecated skill is a change, so the "nothing
  // redundant" line must not appear.
  ConsolidationOutcome skills_only;
  skills_only.deprecated_skills = 2;
  EXPECT_EQ(consolidate_summary(skills_only), "Consolidated 0 clusters and retired 0 memories.");
}

TEST(MaintenanceSummaries, ResultLine) {
  MaintenancePassResult r;
  r.summary = "Tidy found nothing to archive.";
  r.kind = Kind::AutoTidy;
  r.reset_jobs = 1;
  // The text is compared exactly, so the order of the keys counts too, and an error that is not
  // set is written as null.
  EXPECT_EQ(json::dump_compact(pass_result_json(r)),
            R"({"type":"Maintenance","summary":"Tidy found nothing to archive.","error":null,"resetJobs":1,)"
            R"("cleanupCandidates":0,"skillsToDeprecate":0,"reversible":false,"cleanupRecommended":false,)"
            R"("kind":"autoTidy"})");
}

}  // namespace
}  // namespace vessarin::brain::scheduler
