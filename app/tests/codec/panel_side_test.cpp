// The codec's figures and the memory clean-up check without a window: the
// figures job starts only when a brain file's stamp (or the project)
// changes, one at a time, and its last answer wins; the clean-up rule; the
// check's generations; and a check job that waits at the gate.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <string>
#include <thread>

#include "codec/panel_side.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::codec {
namespace {

namespace fs = std::filesystem;

// Jobs held until the test runs them, in order.
struct HeldJobs {
  // Jobs run first in, first out. The size is the number of jobs posted and still waiting, which
  // the tests use to see what a frame has started.
  std::deque<std::function<void()>> jobs;
  PostJob post() {
    // The returned function keeps a pointer to this object, so the object must stay in place for
    // as long as anything may post through it.
    return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
  }
  void run_all() {
    while (!jobs.empty()) {
      // The job leaves the deque before it runs, so a job that posts another simply appends it,
      // and the loop then runs that one in the same call.
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
};

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the bytes and the
  // modification time are settled before a later frame reads the stamp.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Replaces `path` by a new file (a new inode) of the same size and the same
// modification time.
void replace_keeping_time(const fs::path& path, const std::string& text) {
  // The time is read first because the rename below puts another file under this path. The old
  // file still exists while the new one is written, so the two cannot share an inode number.
  const auto time = fs::last_write_time(path);
  const fs::path tmp = path.string() + ".tmp";
  write_text(tmp, text);
  // Set after the write, which would otherwise leave its own time on the file.
  fs::last_write_time(tmp, time);
  fs::rename(tmp, path);
}

// Member order matters: the cache comes last because building it calls held.post(), and its loader
// reads the counters above through `this`.
struct StatsFixture {
  testing::TempDir dir{"codec-stats"};
  HeldJobs held;
  int loads = 0;
  std::uint64_t memories = 3;
  // The loader reads `memories` when the job runs, not when it is posted, so a test can still
  // choose the answer of a job that is already waiting.
  CodecStatsCache cache{[this](const fs::path&) {
                          ++loads;
                          return brain::progress::BrainLevel{memories, 0, 1, 0.25f};
                        },
                        held.post(), {}};
  fs::path memories_file() const { return memory::memory_store_path(dir.path()); }
  const CodecStats& frame() { return cache.refresh(dir.path(), std::nullopt, {}); }
};

TEST(CodecStats, AJobStartsOnlyWhenAStampChanges) {
  StatsFixture f;
  write_text(f.memories_file(), "[1, []]\n");
  // The first frame asks; the figures stay at zero until the job answers.
  EXPECT_EQ(f.frame().memory_count, 0u);
  EXPECT_EQ(f.cache.jobs_started(), 1u);
  f.held.run_all();
  EXPECT_EQ(f.frame().memory_count, 3u);
  EXPECT_EQ(f.frame().brain_progress, 0.25f);
  // Steady frames start nothing.
  for (int i = 0; i < 20; ++i) (void)f.frame();
  // One job for twenty-two frames: the first frame started it, and taking its answer did not count
  // as a change.
  EXPECT_EQ(f.cache.jobs_started(), 1u);
  EXPECT_TRUE(f.held.jobs.empty());

  // The changes are applied one after another to the same folder, so their order matters: the last
  // one removes the file that the first one replaced.
  struct Change {
    const char* what;
    std::function<void(StatsFixture&)> change;
  };
  const std::vector<Change> changes = {
      {"a new inode with the same size and time", [](StatsFixture& g) {
         // Both texts are eight bytes long and the time is carried over, so a stamp made of size
         // and time alone would miss this change.
         replace_keeping_time(g.memories_file(), "[2, []]\n");
       }},
      {"skills.json appears", [](StatsFixture& g) {
         write_text(g.memories_file().parent_path() / "skills.json", "[]");
       }},
      {"memories.json goes away", [](StatsFixture& g) { fs::remove(g.memories_file()); }},
  };
  std::uint64_t expected_jobs = 1;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.change(f);
    // Gives every round its own answer (4, 5, then 6), so a figure left over from the round before
    // cannot pass.
    ++f.memories;
    (void)f.frame();
    // The macro evaluates its arguments once, so the increment is counted once and the expected
    // totals run 2, 3, 4.
    EXPECT_EQ(f.cache.jobs_started(), ++expected_jobs);
    EXPECT_EQ(f.held.jobs.size(), 1u);
    f.held.run_all();
    EXPECT_EQ(f.frame().memory_count, f.memories);
    (void)f.frame();
    EXPECT_EQ(f.cache.jobs_started(), expected_jobs);
  }
  // One load for the first frame and one for each of the three changes.
  EXPECT_EQ(f.loads, 4);
}

TEST(CodecStats, TheStoreReplacedAHundredTimesRunsOneJobAtATimeAndTheLastAnswerWins) {
  StatsFixture f;
  write_text(f.memories_file(), "[1, []]\n");
  (void)f.frame();
  for (int i = 0; i < 100; ++i) {
    // The number of spaces runs from 0 to 6 and starts over, so the file's size changes from round
    // to round. The replacement below then swaps in a new inode with the same text.
    write_text(f.memories_file(), "[1, [" + std::string(static_cast<std::size_t>(i % 7), ' ') + "]]\n");
    replace_keeping_time(f.memories_file(), "[1, [" + std::string(static_cast<std::size_t>(i % 7), ' ') + "]]\n");
    (void)f.frame();
    EXPECT_LE(f.held.jobs.size(), 1u);
  }
  // The first job has not answered yet, so a hundred changes of the stamp start nothing more; they
  // are not queued up either.
  EXPECT_EQ(f.cache.jobs_started(), 1u);
  f.memories = 42;
  f.held.run_all();
  // The answer was for an older stamp: shown, and asked again for the file as it is.
  (void)f.frame();
  // A single frame did both: it took the answer 42 and, finding that the stamp had moved since
  // that job started, posted the next job.
  EXPECT_EQ(f.cache.jobs_started(), 2u);
  f.memories = 43;
  f.held.run_all();
  EXPECT_EQ(f.frame().memory_count, 43u);
  (void)f.frame();
  EXPECT_EQ(f.cache.jobs_started(), 2u);
}

TEST(CodecStats, NoWorkspaceTouchesNothingAndShowsZero) {
  StatsFixture f;
  // The agent's figures are passed in as well, to show that a missing workspace zeroes them along
  // with the brain's.
  const CodecStats& s = f.cache.refresh(std::nullopt, std::string("agent-1"), AgentFigures{4, 0.5f, 0.3f});
  EXPECT_EQ(s.brain_level, 0u);
  EXPECT_EQ(s.memory_count, 0u);
  EXPECT_EQ(s.agent_level, 0u);
  EXPECT_EQ(s.mastery, 0.0f);
  EXPECT_EQ(f.cache.jobs_started(), 0u);
}

TEST(CodecStats, TheAgentsFiguresShowInTheSameFrame) {
  StatsFixture f;
  (void)f.cache.refresh(f.dir.path(), std::string("a"), AgentFigures{2, 0.1f, 0.2f});
  // No held job has run between the two calls, so these figures can come only from the arguments
  // of this call.
  const CodecStats& s = f.cache.refresh(f.dir.path(), std::string("b"), AgentFigures{7, 0.6f, 0.45f});
  EXPECT_EQ(s.key, std::optional<std::string>("b"));
  EXPECT_EQ(s.agent_level, 7u);
  EXPECT_EQ(s.xp_progress, 0.6f);
  EXPECT_EQ(s.mastery, 0.45f);
}

TEST(CodecStats, ABrainOfNineMemoriesReadsLevelTwoInTheRingsTooltip) {
  testing::TempDir dir{"codec-brain"};
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(memory::remember_memory(dir.path(), memory::MemoryKind::Fact,
                                        "The build step " + std::to_string(i) + " runs on three cores only.", {})
                    .ok());
  }
  // Atomic because the loader runs on a pool thread while the test reads the count. It is declared
  // before the cache, whose loader refers to it.
  std::atomic<int> loads{0};
  const BrainLoader real = default_brain_loader();
  CodecStatsCache cache([&](const fs::path& w) {
    ++loads;
    return real(w);
  }, blocking_pool_post(), {});
  // Each poll is a frame: the first one starts the job, and a later one picks up its answer.
  ASSERT_TRUE(testing::wait_until([&] { return cache.refresh(dir.path(), std::nullopt, {}).memory_count == 9; }));
  EXPECT_EQ(brain_ring_tooltip(cache.stats(), 0),
            "Brain Lv 2 \u00b7 5% to next \u00b7 9 memories \u00b7 0 skills\n0 in mind this run \u2014 click to view");
  for (int i = 0; i < 50; ++i) (void)cache.refresh(dir.path(), std::nullopt, {});
  EXPECT_EQ(loads.load(), 1);
}

TEST(CodecStats, AFiftyMegabyteStoreIsReadOffTheFrame) {
  testing::TempDir dir{"codec-big-brain"};
  memory::MemoryRecord big;
  big.id = "mem_big";
  big.text.assign(50 * 1024 * 1024, 'x');
  big.created_at = big.updated_at = "2026-01-02T03:04:05.000Z";
  write_text(memory::memory_store_path(dir.path()), memory::memory_store_text({big}));
  testing::Signal parse_may_end;
  std::atomic<bool> parsing{false};
  const BrainLoader real = default_brain_loader();
  CodecStatsCache cache([&](const fs::path& w) {
    // Raised before the wait below. The other way round, the test would wait for the flag while
    // the loader waited for the test.
    parsing = true;
    (void)parse_may_end.wait();
    return real(w);
  }, blocking_pool_post(), {});
  (void)cache.refresh(dir.path(), std::nullopt, {});
  // From here on the job is known to be inside the loader, so the hundred frames below really
  // overlap it.
  ASSERT_TRUE(testing::wait_until([&] { return parsing.load(); }));
  // Frames go on while the job reads.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(cache.refresh(dir.path(), std::nullopt, {}).memory_count, 0u);
  EXPECT_TRUE(cache.job_in_flight());
  parse_may_end.set();
  ASSERT_TRUE(testing::wait_until([&] { return cache.refresh(dir.path(), std::nullopt, {}).memory_count == 1; }));
  EXPECT_EQ(cache.jobs_started(), 1u);
}

TEST(CodecStats, AnUnreadableBrainFileGivesZeroFigures) {
  testing::TempDir dir{"codec-bad-brain"};
  write_text(memory::memory_store_path(dir.path()), "{ not json");
  write_text(memory::memory_store_path(dir.path()).parent_path() / "skills.json", "\x01\x02");
  // This post function runs the job inside refresh itself, so the answer is ready by the second
  // call without any waiting.
  CodecStatsCache cache(default_brain_loader(), [](std::function<void()> job) { job(); }, {});
  (void)cache.refresh(dir.path(), std::nullopt, {});
  const CodecStats& s = cache.refresh(dir.path(), std::nullopt, {});
  EXPECT_EQ(s.memory_count, 0u);
  EXPECT_EQ(s.skill_count, 0u);
  // Level 1, where a missing workspace gives 0: the job did answer, and the zeros around it are
  // its result rather than the starting values.
  EXPECT_EQ(s.brain_level, 1u);
  EXPECT_EQ(s.brain_progress, 0.0f);
}

TEST(CodecStats, APoolThatCannotStartAJobLeavesTheFiguresAndTriesAgain) {
  testing::TempDir dir{"codec-no-pool"};
  int tries = 0;
  CodecStatsCache cache([](const fs::path&) { return brain::progress::BrainLevel{}; },
                        [&](std::function<void()>) {
                          ++tries;
                          throw std::runtime_error("no thread");
                        },
                        {});
  (void)cache.refresh(dir.path(), std::nullopt, {});
  (void)cache.refresh(dir.path(), std::nullopt, {});
  // A post that throws leaves no job marked as running, so the next frame tries again even though
  // the stamp is the same.
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(cache.jobs_started(), 0u);
  EXPECT_FALSE(cache.job_in_flight());
}

TEST(CodecCleanup, TheRuleCountsTheThreeReviewLists) {
  struct Case {
    std::size_t d, s, p;
    bool recommended;
  };
  // The cases fit two thresholds: three entries in any one list, or five in all. So 2/2/1 makes
  // five and passes, 2/2/0 makes four and fails, and 3/0/0 passes on one list alone.
  const Case cases[] = {{2, 2, 1, true},  {2, 2, 0, false}, {3, 0, 0, true}, {0, 3, 0, true},
                        {0, 0, 3, true},  {0, 0, 0, false}, {2, 0, 2, false}, {1, 2, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.d << "/" << c.s << "/" << c.p);
    EXPECT_EQ(cleanup_rule(c.d, c.s, c.p), c.recommended);
  }
  brain::ReviewCandidates review;
  // Clusters are counted, not the memories in them. The lists give 2 + 2 + 1 = 5; without the
  // proven memory they give 4. Counting the four ids here would still recommend a clean-up then.
  review.duplicate_clusters = {{"mem_a", "mem_b"}, {"mem_c", "mem_d"}};
  review.archive_candidates = {"mem_e", "mem_f"};
  review.proven_memories = {"mem_g"};
  EXPECT_TRUE(cleanup_recommended_by(review));
  review.proven_memories.clear();
  EXPECT_FALSE(cleanup_recommended_by(review));
  // Other lists do not count.
  review.supersession_pairs.assign(10, {"mem_x", "mem_y"});
  review.unused_skills.assign(10, "skill");
  EXPECT_FALSE(cleanup_recommended_by(review));
}

// A review whose three lists have the sizes the test sets, counting its calls.
class FakeReview final : public brain::BrainMaintenance {
 public:
  // The counters are atomic because some tests run the check on a pool thread while they change
  // the size or read the calls.
  std::atomic<int> calls{0};
  std::atomic<std::size_t> size{0};
  std::function<void()> during;
  brain::ReviewCandidates build_review_candidates(const fs::path&) override {
    ++calls;
    if (during) during();
    brain::ReviewCandidates r;
    // The whole size goes into one list, so a size of 3 or more recommends a clean-up and 0 does
    // not.
    r.archive_candidates.assign(size.load(), "mem_old");
    return r;
  }
  brain::MemoryScorecard memory_scorecard(const fs::path&, const std::vector<memory::MemoryRecord>&) override {
    return {};
  }
  std::string memory_closeout_review(const fs::path&, std::string_view) override { return {}; }
};

// A clock whose sleeps count the gate's polls and may set the stop flag.
class PollClock final : public Clock {
 public:
  std::function<void(int)> on_sleep;
  mutable int polls = 0;
  // Time stands still and a sleep returns at once, so a job waiting at the gate uses up no real
  // time.
  std::int64_t now_ms() const override { return 0; }
  std::int64_t monotonic_ms() const override { return 0; }
  void sleep_ms(std::int64_t) const override {
    ++polls;
    // Called after the count goes up, so the first sleep passes 1.
    if (on_sleep) on_sleep(polls);
  }
};

TEST(CodecCleanup, AJobStoppedAtTheGateSendsNothingAndLeavesItsCount) {
  testing::TempDir dir{"codec-gate"};
  FakeReview review;
  review.size = 5;
  struct Case {
    const char* what;
    std::function<void(perf::JobGate&)> close;
    std::uint64_t running;
  };
  const Case cases[] = {
      {"quiet time ahead", [](perf::JobGate& g) { g.raise_not_before(perf::elapsed_ms_since_start() + 3'600'000); }, 0},
      {"both slots taken", [](perf::JobGate& g) {
         // Two entries fill the gate. They are not given back, so the job finds no slot however
         // often it polls.
         ASSERT_TRUE(g.try_enter(perf::elapsed_ms_since_start()));
         ASSERT_TRUE(g.try_enter(perf::elapsed_ms_since_start()));
       }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    perf::JobGate gate;
    c.close(gate);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    PollClock clock;
    clock.on_sleep = [&](int polls) {
      // The flag goes up during the third sleep and exactly three polls are expected, so the job
      // must look at the flag before it sleeps again.
      if (polls == 3) stop->store(true);
    };
    Channel<CleanupAnswer> answers;
    memory_cleanup_check_job(dir.path(), 1, stop, answers, gate, review, clock);
    EXPECT_EQ(clock.polls, 3);
    EXPECT_FALSE(answers.try_recv().has_value());
    // The count is what the case left behind, 0 or 2: a job that did not get in must not give back
    // a slot it does not hold.
    EXPECT_EQ(gate.running_jobs(), c.running);
  }
  EXPECT_EQ(review.calls.load(), 0);
  // Open: one answer, and the slot is given back.
  perf::JobGate gate;
  PollClock clock;
  Channel<CleanupAnswer> answers;
  memory_cleanup_check_job(dir.path(), 7, std::make_shared<std::atomic<bool>>(false), answers, gate, review, clock);
  const std::optional<CleanupAnswer> a = answers.try_recv();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->generation, 7u);
  EXPECT_TRUE(a->recommended);
  EXPECT_EQ(gate.running_jobs(), 0u);
  // Stopped while the review ran: nothing sent, the slot given back.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The flag goes up when the job already holds a slot and is past the gate, so it has to be
  // looked at once more between the review and the send.
  review.during = [&] { stop->store(true); };
  memory_cleanup_check_job(dir.path(), 8, stop, answers, gate, review, clock);
  EXPECT_FALSE(answers.try_recv().has_value());
  EXPECT_EQ(gate.running_jobs(), 0u);
}

struct CheckFixture {
  testing::TempDir dir{"codec-check"};
  HeldJobs held;
  std::shared_ptr<FakeReview> review = std::make_shared<FakeReview>();
  std::uint64_t hash = 11;
  int hashes = 0;
  PollClock clock;
  // Declared last because it takes the post function and the clock's address from the members
  // above, and its hash function uses `this`.
  MemoryCleanupCheck check{MemoryCleanupCheck::Services{review, std::make_shared<perf::JobGate>(),
                                                        [this](const fs::path&) {
                                                          ++hashes;
                                                          return hash;
                                                        },
                                                        held.post(), {}, &clock}};
  fs::path store() const { return memory::memory_store_path(dir.path()); }
  bool step() { return check.step(dir.path()); }
};

// A change passes through three steps: one sees the new stamp and posts the hash, the next takes
// the hash and posts a check if it moved, and a third takes the check's answer. The held jobs must
// be run between the steps.
TEST(CodecCleanup, AChangedStoreStartsACheckOnlyWhenItsHashMoves) {
  CheckFixture f;
  // No store: nothing is hashed or checked.
  EXPECT_FALSE(f.step());
  EXPECT_TRUE(f.held.jobs.empty());
  write_text(f.store(), "[1, []]\n");
  f.review->size = 3;
  EXPECT_FALSE(f.step());
  f.held.run_all();  // the hash
  (void)f.step();
  // The generation goes up when the check is posted, before it has answered.
  EXPECT_EQ(f.check.generation(), 1u);
  f.held.run_all();  // the check
  EXPECT_TRUE(f.step());
  // Steady frames read the stamp only.
  for (int i = 0; i < 10; ++i) (void)f.step();
  EXPECT_EQ(f.hashes, 1);
  EXPECT_TRUE(f.held.jobs.empty());
  // A new stamp with the same hash: hashed again, no new check.
  replace_keeping_time(f.store(), "[1, []]\n");
  (void)f.step();
  f.held.run_all();
  (void)f.step();
  EXPECT_EQ(f.hashes, 2);
  EXPECT_EQ(f.check.generation(), 1u);
  EXPECT_TRUE(f.held.jobs.empty());
  // The earlier recommendation still stands, since an unchanged hash means that its answer still
  // holds.
  EXPECT_TRUE(f.step());
  // A new hash: a new generation.
  f.hash = 12;
  f.review->size = 0;
  replace_keeping_time(f.store(), "[2, []]\n");
  (void)f.step();
  f.held.run_all();
  (void)f.step();
  EXPECT_EQ(f.check.generation(), 2u);
  f.held.run_all();
  EXPECT_FALSE(f.step());
  // Three hashes were taken but two reviews ran; the one with the unchanged hash cost no review.
  EXPECT_EQ(f.review->calls.load(), 2);
}

TEST(CodecCleanup, TheFirstOfTwoQuickChecksIsIgnored) {
  CheckFixture f;
  write_text(f.store(), "[1, []]\n");
  (void)f.step();
  f.held.run_all();
  (void)f.step();
  ASSERT_EQ(f.held.jobs.size(), 1u);
  // Taken out of the queue by hand, so that run_all below runs the later jobs and this one can be
  // run after them.
  auto first = std::move(f.held.jobs.front());
  f.held.jobs.clear();
  // The store changes again before the first check ran.
  f.hash = 12;
  replace_keeping_time(f.store(), "[2, []]\n");
  (void)f.step();
  f.held.run_all();
  (void)f.step();
  EXPECT_EQ(f.check.generation(), 2u);
  f.review->size = 0;
  f.held.run_all();  // the second check: no clean-up
  EXPECT_FALSE(f.step());
  // If the late check still counted, nine candidates would turn the answer to true.
  f.review->size = 9;
  first();  // the first, late and told to stop
  EXPECT_FALSE(f.step());
  // The one call is the second check's: the first found its stop flag set and ended before the
  // review.
  EXPECT_EQ(f.review->calls.load(), 1);
}

TEST(CodecCleanup, OnThePoolTheAnswerFollowsTheStore) {
  testing::TempDir dir{"codec-check-pool"};
  auto store_with = [&](std::size_t n) {
    std::vector<memory::MemoryRecord> records(n);
    for (std::size_t i = 0; i < n; ++i) {
      records[i].id = "mem_" + std::to_string(i);
      records[i].text = "Fact " + std::to_string(i);
    }
    ASSERT_TRUE(memory::save_memory_store(dir.path(), records).ok());
  };
  store_with(1);
  auto review = std::make_shared<FakeReview>();
  review->size = 3;
  // The services left empty or null fall back on the check's own, so the real hash and the pool
  // are at work here.
  MemoryCleanupCheck check{MemoryCleanupCheck::Services{review, std::make_shared<perf::JobGate>(), {}, {}, {}, nullptr}};
  ASSERT_TRUE(testing::wait_until([&] { return check.step(dir.path()); }));
  review->size = 0;
  for (std::size_t n = 2; n < 12; ++n) {
    store_with(n);
    (void)check.step(dir.path());
  }
  ASSERT_TRUE(testing::wait_until([&] { return !check.step(dir.path()); }));
  // A lower bound, because how many of the ten quick saves get a check of their own depends on
  // timing.
  EXPECT_GE(check.generation(), 2u);
}

TEST(CodecCleanup, ACheckThatCannotStartLeavesItsGenerationWithoutAnAnswer) {
  testing::TempDir dir{"codec-check-nopool"};
  write_text(memory::memory_store_path(dir.path()), "[1, []]\n");
  auto review = std::make_shared<FakeReview>();
  review->size = 9;
  int posts = 0;
  MemoryCleanupCheck check{MemoryCleanupCheck::Services{
      review, std::make_shared<perf::JobGate>(), [](const fs::path&) { return 5; },
      [&](std::function<void()> job) {
        // The hash runs; the check cannot start.
        if (++posts == 2) throw std::runtime_error("no thread");
        job();
      },
      {}, nullptr}};
  (void)check.step(dir.path());
  EXPECT_FALSE(check.step(dir.path()));
  EXPECT_EQ(check.generation(), 1u);
  EXPECT_FALSE(check.step(dir.path()));
  // A retry would be the third post, which does run its job, so zero reviews also shows that the
  // failed check is not started again for the same store.
  EXPECT_EQ(review->calls.load(), 0);
}

TEST(CodecScanLines, EveryThreePointsAndSixteenFadesOnATallFrame) {
  const std::vector<ScanLine> tall = codec_scan_lines(ui::Rect{0, 10, 100, 70});
  // From 10 to 70 in steps of 3 makes 60 / 3 + 1 = 21 lines, both edges included. The sixteen
  // fades follow them in the list.
  EXPECT_EQ(tall.size(), 21u + 16u);
  EXPECT_EQ(tall.front(), (ScanLine{10, 1, 38}));
  EXPECT_EQ(tall[20], (ScanLine{70, 1, 38}));
  EXPECT_EQ(tall[21], (ScanLine{10, 3, 22}));
  EXPECT_EQ(tall[22], (ScanLine{70, 3, 22}));
  // Fades come in pairs, top then bottom, each pair 3 points further in and 2 weaker. The eighth
  // pair is 7 * 3 = 21 points from the edge, with strength 22 - 7 * 2 = 8.
  EXPECT_EQ(tall.back(), (ScanLine{70 - 21, 3, 8}));
  // A frame 24 points high gets its 24 / 3 + 1 = 9 lines and no fades.
  EXPECT_EQ(codec_scan_lines(ui::Rect{0, 0, 100, 24}).size(), 9u);
  EXPECT_TRUE(codec_scan_lines(ui::Rect{0, 0, 0, 24}).empty());
}

}  // namespace
}  // namespace vessarin::codec
