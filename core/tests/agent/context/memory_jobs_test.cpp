// When the background memory jobs start, what they are given, and that they
// run in the background (the blocking pool) and report through the run's sink.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "agent/context/memory_jobs.hpp"
#include "agent/context/context_test_support.hpp"
#include "support/wait.hpp"

namespace vessarin::agent::context {
namespace {

using testing::add_group;
using testing::start_conversation;

// Records what the fake maintenance subsystem was asked, and lets a test
// wait for the background job.
struct FakeBrain : brain::MaintenanceModel, brain::SleepTimeMemory {
  // Guards the counters, last_transcript and last_root, which the job writes from its own thread.
  // A test that reads them while a job may still be running has to hold it too.
  std::mutex mu;
  std::condition_variable cv;
  int consolidations = 0;
  int extractions = 0;
  std::optional<std::string> last_transcript;
  std::filesystem::path last_root;
  // Atomic because configured() reads it without taking mu, while tests flip it between calls.
  std::atomic<bool> is_configured{true};
  // What consolidate_memories returns. Two entries by default, so the notice reports 2 changes; a
  // test that resets it makes the consolidation return nullopt, which leads to no notice. Set it
  // before the job is spawned.
  std::optional<std::vector<std::string>> changes = std::vector<std::string>{"merged: a + b", "archived: c"};

  bool configured() override { return is_configured; }
  std::optional<std::string> ask(std::string_view, std::string_view) override { return std::nullopt; }
  std::optional<std::vector<std::string>> consolidate_memories(const std::filesystem::path& root,
                                                               std::optional<std::string> transcript) override {
    std::lock_guard lock(mu);
    ++consolidations;
    last_root = root;
    last_transcript = std::move(transcript);
    // Notified with mu still held, so a waiter sees the count, the root and the transcript of the
    // same call together.
    cv.notify_all();
    return changes;
  }
  std::vector<std::string> extract_run_knowledge(const std::filesystem::path& root,
                                                 std::string transcript) override {
    std::lock_guard lock(mu);
    ++extractions;
    last_root = root;
    last_transcript = std::move(transcript);
    cv.notify_all();
    return {"Sleep-time memory: stored 1 from this run. learned: x"};
  }

  // The services over this fake, which the test keeps alive.
  MemoryJobServices services() {
    // The aliasing constructor with an empty owner gives a non-null pointer that owns nothing, so
    // no count is kept and nothing is deleted. That is why a FakeBrain can live on the test's
    // stack, and why it must outlive every job that was given these services.
    const std::shared_ptr<FakeBrain> self(std::shared_ptr<FakeBrain>(), this);
    return MemoryJobServices{self, self};
  }
  // The predicate runs with mu held, so it may read the fields directly but must not lock mu
  // itself. Gives false if the condition still fails after ten seconds, so a job that never runs
  // fails the test and does not hang it.
  bool wait_for(const std::function<bool()>& done) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), done);
  }
};

struct Events {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> notices;
  EventSink sink() {
    // The sink captures this, so the Events object has to stay alive as long as a job can still
    // send. It is called from the job's thread, hence the lock.
    return EventSink([this](AgentEvent e) {
      std::lock_guard lock(mu);
      // Other kinds of event are dropped; they wake the waiter, but the count in wait_for does not
      // move.
      if (auto* n = std::get_if<ev::Notice>(&e)) notices.push_back(n->text);
      cv.notify_all();
    });
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return notices.size() >= n; });
  }
};

// Sets or unsets the switch variable for one scope and puts the earlier state back at its end. The
// environment belongs to the whole process, so without this one test's value would leak into the
// next. A null value means unset, which is not the same as "": the empty string turns the jobs
// off.
class EnvGuard {
 public:
  explicit EnvGuard(const char* value) {
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // the setenv or unsetenv below.
    if (const char* old = std::getenv(kSleepMemoryEnv)) old_ = old;
    if (value) {
      ::setenv(kSleepMemoryEnv, value, 1);
    } else {
      ::unsetenv(kSleepMemoryEnv);
    }
  }
  ~EnvGuard() {
    // An unset variable must become unset again, not empty, since empty counts as off.
    if (old_) {
      ::setenv(kSleepMemoryEnv, old_->c_str(), 1);
    } else {
      ::unsetenv(kSleepMemoryEnv);
    }
  }

 private:
  std::optional<std::string> old_;
};

// A run whose transcript is long enough for the run-end job, which refuses a very short one. It
// has five messages: the two of start_conversation, then one assistant message with two calls and
// their two results.
Conversation worked_run() {
  Conversation c = start_conversation();
  add_group(c, "w", 2, 300);
  return c;
}

// The two roots differ on purpose: checking last_root against "/ws/project" shows that the jobs
// work on the project root and not on the worktree.
RunContext run_ctx() {
  RunContext ctx;
  ctx.workspace_root = "/ws/worktree";
  ctx.project_root = "/ws/project";
  return ctx;
}

// The first call passes, and the calls after it in the block each spoil one condition of it, so a
// wrong result points at the condition that broke.
TEST(MemoryJobs, ConditionsInOrder) {
  FakeBrain brain;
  // Points at brain itself, so changing is_configured below takes effect without building the
  // services again.
  const MemoryJobServices s = brain.services();
  CancelFlag running;
  {
    EnvGuard unset(nullptr);
    EXPECT_TRUE(memory_jobs_allowed(false, true, running, s));
    EXPECT_FALSE(memory_jobs_allowed(false, false, running, s));  // sub-run
    EXPECT_FALSE(memory_jobs_allowed(true, true, running, s));    // plan mode
    CancelFlag stopped;
    stopped.cancel();
    EXPECT_FALSE(memory_jobs_allowed(false, true, stopped, s));
    brain.is_configured = false;
    EXPECT_FALSE(memory_jobs_allowed(false, true, running, s));
    // Configured again, so that the two calls below fail for the missing model alone.
    brain.is_configured = true;
    EXPECT_FALSE(memory_jobs_allowed(false, true, running, MemoryJobServices{}));  // no maintenance model
    // Unlike the empty services above, this one still has the sleep-time work, so the null model
    // is what refuses it.
    EXPECT_FALSE(memory_jobs_allowed(false, true, running, MemoryJobServices{nullptr, s.sleep_time}));
  }
  // Values that leave the jobs on. "00" and " 0" show that the text is neither read as a number
  // nor trimmed: only the exact "0" turns them off.
  for (const char* value : {"00", "1", "true", " 0"}) {
    EnvGuard env(value);
    EXPECT_TRUE(memory_jobs_allowed(false, true, running, s)) << value;
  }
  // Values that turn the jobs off. The empty string is among them although an unset variable is
  // not, and the upper-case "NO" counts as well.
  for (const char* value : {"false", "", "off", "NO"}) {
    EnvGuard env(value);
    EXPECT_TRUE(sleep_memory_disabled_by_env()) << value;
    EXPECT_FALSE(memory_jobs_allowed(false, true, running, s)) << value;
  }
  EnvGuard off("0");
  EXPECT_TRUE(sleep_memory_disabled_by_env());
  EXPECT_FALSE(memory_jobs_allowed(false, true, running, s));
}

TEST(MemoryJobs, CompactionJobRunsInTheBackgroundAndSendsTheDreamNotice) {
  EnvGuard env(nullptr);
  FakeBrain brain;
  Events events;
  const RunContext ctx = run_ctx();
  EXPECT_TRUE(spawn_compaction_memory_job(ctx, true, ctx.cancel, worked_run(), events.sink(), brain.services()));
  // Must be an ASSERT: after a timeout notices may be empty, and the next line reads its first
  // element.
  ASSERT_TRUE(events.wait_for(1));
  // The count is the size of the fake's change list, and the entries follow joined with "; ".
  EXPECT_EQ(events.notices[0], "Sleep-time dream: applied 2 reviewable change(s). merged: a + b; archived: c");
  std::lock_guard lock(brain.mu);
  EXPECT_EQ(brain.last_root, "/ws/project");
  ASSERT_TRUE(brain.last_transcript);
  // The transcript begins with the first message of the conversation, so the compaction job gets
  // the run from its start.
  EXPECT_TRUE(brain.last_transcript->starts_with("system/user: You are a coding agent.\n"));
}

TEST(MemoryJobs, CompactionJobWithAShortTranscriptGetsNone) {
  EnvGuard env(nullptr);
  FakeBrain brain;
  brain.changes.reset();  // nothing applied: no notice
  Events events;
  const RunContext ctx = run_ctx();
  const Conversation tiny = {ChatMessage::user("hi")};
  // A short transcript does not stop this job, unlike the run-end job: it still consolidates, but
  // is handed nullopt in place of the text.
  EXPECT_TRUE(spawn_compaction_memory_job(ctx, true, ctx.cancel, tiny, events.sink(), brain.services()));
  ASSERT_TRUE(brain.wait_for([&] { return brain.consolidations == 1; }));
  EXPECT_FALSE(brain.last_transcript);
}

TEST(MemoryJobs, NoJobsForSubRunsPlanModeOrAfterAStop) {
  EnvGuard env(nullptr);
  FakeBrain brain;
  Events events;
  RunContext ctx = run_ctx();
  // The second argument, false here, marks a sub-run.
  EXPECT_FALSE(spawn_compaction_memory_job(ctx, false, ctx.cancel, worked_run(), events.sink(), brain.services()));
  // The third argument says that the run made edits. It is true here, so the sub-run is what
  // refuses the job.
  EXPECT_FALSE(spawn_run_end_memory_job(ctx, false, true, ctx.cancel, worked_run(), events.sink(), brain.services()));
  ctx.plan_mode = true;
  EXPECT_FALSE(spawn_run_end_memory_job(ctx, true, true, ctx.cancel, worked_run(), events.sink(), brain.services()));
  ctx.plan_mode = false;
  // Comes last because the flag stays set for the rest of the test; placed earlier, it would hide
  // the sub-run and plan mode checks.
  ctx.cancel.cancel();
  EXPECT_FALSE(spawn_compaction_memory_job(ctx, true, ctx.cancel, worked_run(), events.sink(), brain.services()));
  EXPECT_FALSE(spawn_run_end_memory_job(ctx, true, true, ctx.cancel, worked_run(), events.sink(), brain.services()));
  std::lock_guard lock(brain.mu);
  EXPECT_EQ(brain.consolidations + brain.extractions, 0);
}

TEST(MemoryJobs, RunEndJobOnlyAfterEditsAndWithEnoughTranscript) {
  EnvGuard env(nullptr);
  FakeBrain brain;
  Events events;
  const RunContext ctx = run_ctx();
  // Without edits the job is refused even though the transcript is long enough; the next call has
  // edits but a transcript that is too short.
  EXPECT_FALSE(spawn_run_end_memory_job(ctx, true, false, ctx.cancel, worked_run(), events.sink(), brain.services()));
  EXPECT_FALSE(spawn_run_end_memory_job(ctx, true, true, ctx.cancel, {ChatMessage::user("short")}, events.sink(),
                                        brain.services()));
  EXPECT_TRUE(spawn_run_end_memory_job(ctx, true, true, ctx.cancel, worked_run(), events.sink(), brain.services()));
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(events.notices[0], "Sleep-time memory: stored 1 from this run. learned: x");
  std::lock_guard lock(brain.mu);
  // One extraction for three calls: the two refused ones did no work.
  EXPECT_EQ(brain.extractions, 1);
  EXPECT_EQ(brain.last_root, "/ws/project");
}

// Without the sleep-time memory work, or with a maintenance model that is not
// configured, neither job is attempted.
TEST(MemoryJobs, NoJobWithoutTheWorkOrAConfiguredModel) {
  EnvGuard env(nullptr);
  FakeBrain brain;
  Events events;
  const RunContext ctx = run_ctx();
  MemoryJobServices without_work = brain.services();
  // Clears the pointer in this copy only; brain.services() further down still returns both.
  without_work.sleep_time.reset();
  EXPECT_FALSE(spawn_compaction_memory_job(ctx, true, ctx.cancel, worked_run(), events.sink(), without_work));
  EXPECT_FALSE(spawn_run_end_memory_job(ctx, true, true, ctx.cancel, worked_run(), events.sink(), without_work));
  // Both pointers are present again for the last two calls, so only configured() can refuse them.
  brain.is_configured = false;
  EXPECT_FALSE(spawn_compaction_memory_job(ctx, true, ctx.cancel, worked_run(), events.sink(), brain.services()));
  EXPECT_FALSE(spawn_run_end_memory_job(ctx, true, true, ctx.cancel, worked_run(), events.sink(), brain.services()));
  std::lock_guard lock(brain.mu);
  EXPECT_EQ(brain.consolidations + brain.extractions, 0);
}

// An empty list ends at the full stop with no trailing space, and the separator stands only
// between entries, not after the last.
TEST(MemoryJobs, DreamNoticeJoinsTheChanges) {
  EXPECT_EQ(dream_notice_text({}), "Sleep-time dream: applied 0 reviewable change(s).");
  EXPECT_EQ(dream_notice_text({"rewrote: a"}), "Sleep-time dream: applied 1 reviewable change(s). rewrote: a");
  EXPECT_EQ(dream_notice_text({"rewrote: a", "archived: b", "merged: c"}),
            "Sleep-time dream: applied 3 reviewable change(s). rewrote: a; archived: b; merged: c");
}

// A consolidation that waits until the test lets go.
struct BlockedWork : brain::MaintenanceModel, brain::SleepTimeMemory {
  // The test holds this while it checks that the spawn has returned, which keeps the job inside
  // consolidate_memories.
  std::mutex gate;
  std::atomic<bool> finished{false};
  // Has to be true, or the spawn would refuse the job and the test would have nothing to wait for.
  bool configured() override { return true; }
  std::optional<std::string> ask(std::string_view, std::string_view) override { return std::nullopt; }
  std::optional<std::vector<std::string>> consolidate_memories(const std::filesystem::path&,
                                                               std::optional<std::string>) override {
    { std::lock_guard wait(gate); }  // blocks until the test lets go
    finished = true;
    return std::nullopt;
  }
  std::vector<std::string> extract_run_knowledge(const std::filesystem::path&, std::string) override {
    return {};
  }
};

TEST(MemoryJobs, TheRunDoesNotWaitForTheJob) {
  EnvGuard env(nullptr);
  auto work = std::make_shared<BlockedWork>();
  // Taken before the spawn. Otherwise the job could finish first, and the check that finished is
  // still false would depend on timing.
  std::unique_lock hold(work->gate);
  const RunContext ctx = run_ctx();
  EXPECT_TRUE(spawn_compaction_memory_job(ctx, true, ctx.cancel, worked_run(), EventSink(),
                                          MemoryJobServices{work, work}));
  // The spawn has returned while the work cannot have got past the gate, which shows that the
  // caller does not wait for it.
  EXPECT_FALSE(work->finished.load());
  hold.unlock();
  // Also keeps the test from ending before the released job has done its work.
  EXPECT_TRUE(::vessarin::testing::wait_until([&] { return work->finished.load(); }));
}

}  // namespace
}  // namespace vessarin::agent::context
