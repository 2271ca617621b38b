// The source-control state with its jobs held in the test's hand: the status
// cycle's folding, the generation and root checks, the drain's budget and
// folding, opening a change and the diff cache's edge cases, replaced
// snapshots freed where the jobs run, and the repository jobs' replies: the
// sync notices and what a reply for another workspace still does.
#include "source_control/source_control.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

#include "support/fake_source_control_backend.hpp"
#include "ui/visuals.hpp"

namespace vessarin::source_control {
namespace {

using git::DiffRow;

// Jobs wait until the test runs them: a posted, unrun status job is one in flight.
struct HeldJobs {
  // Jobs run in posting order, oldest first. A test can also clear the queue to drop work that
  // should never answer.
  std::deque<std::function<void()>> jobs;
  // Also runs the jobs that a running job posts, because the queue is checked again after each
  // one. Replies sent to the channel still wait for a drain.
  void run_all() {
    while (!jobs.empty()) {
      // The job is moved out and popped before it is called. It may post to this same deque, so it
      // must not be running from inside it.
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
};

// Uses the same path for both names. A '.' marks the side without a change, so entry("c.txt", 'M',
// '.') is a staged edit and entry("a.txt", '.', 'M') an unstaged one.
git::GitFileChange entry(std::string path, char index, char working_tree) {
  git::GitFileChange c;
  c.path = path;
  // The path is moved only now, after the copy above has been taken from it.
  c.git_path = std::move(path);
  c.index = index;
  c.working_tree = working_tree;
  return c;
}

// A repository that exists only in the test: its status, and the diff rows
// of each path.
struct FakeRepo {
  // Tests edit this between refreshes. A status job copies it when it runs, not when it is posted,
  // so an edit made before settle() is seen by a job that is already waiting.
  git::GitStatusSnapshot status;
  // Keyed by path alone, so a staged and an unstaged diff of one path would get the same rows.
  std::map<std::string, std::vector<DiffRow>> rows;
  std::map<std::string, std::string> failures;
  // Counts reads that really ran, whereas counters().status_jobs already goes up when a job is
  // posted. Comparing the two shows that each started job read once.
  int status_reads = 0;
  // Holds the requests in the order their jobs ran, including those answered with a failure.
  std::vector<git::DiffRequest> diff_requests;

  FakeRepo() {
    status.is_repo = true;
    status.branch = "main";
    status.top = "/ws";
    status.unstaged = {entry("a.txt", '.', 'M'), entry("b.txt", '.', 'M')};
    status.staged = {entry("c.txt", 'M', '.')};
  }
};

// Row 0 is the hunk header and the rest is context except for one added row. With row 2 and total
// 10 that gives the header, context 1, added 2 and context 3 to 9. A row of 0, or one not below
// total, gives no change at all.
std::vector<DiffRow> rows_with_change_at(std::size_t row, std::size_t total) {
  std::vector<DiffRow> rows;
  rows.push_back(DiffRow::hunk("@@ -1 +1 @@"));
  for (std::size_t i = 1; i < total; ++i) {
    rows.push_back(i == row ? DiffRow::added(static_cast<std::uint32_t>(i), "new")
                            : DiffRow::context(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i), "same"));
  }
  return rows;
}

// Wires a SourceControl to a fake backend whose callbacks reach into this fixture. Posting only
// queues, so a test chooses when jobs run (pool.run_all) and when their replies are applied
// (drain), and can look at the state in between.
class SourceControlState : public ::testing::Test {
 protected:
  SourceControlState() {
    repo.rows["a.txt"] = rows_with_change_at(2, 10);
    repo.rows["b.txt"] = rows_with_change_at(5, 10);
    repo.rows["c.txt"] = rows_with_change_at(1, 4);
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>();
    SourceControlServices s;
    s.backend = fake;
    fake->on_post = [this](std::function<void()> job) { pool.jobs.push_back(std::move(job)); };
    fake->on_read_status = [this](const stdfs::path&) {
      ++repo.status_reads;
      return repo.status;
    };
    fake->on_read_history = [](const stdfs::path&) { return git::HistoryResult{true, {}, {}}; };
    fake->on_load_diff = [this](const git::DiffRequest& request) -> scm::DiffReply {
      repo.diff_requests.push_back(request);
      // Failures are looked up before rows, so a path listed in both fails.
      if (auto f = repo.failures.find(request.key.path); f != repo.failures.end()) {
        return scm::DiffFailed{request.key, f->second};
      }
      // The lookup inserts an empty list for a path without rows, so an unknown path answers with
      // an empty diff rather than a failure.
      return scm::DiffReady{request.key, repo.rows[request.key.path], {}};
    };
    fake->on_start_watcher = [](const stdfs::path&, git::WatchBatchHandler,
                         const git::ExtraWatches&) -> Result<std::unique_ptr<git::DebouncedWatcher>> {
      // No real watcher ever starts, so file changes reach the state only as messages the tests
      // send themselves. Each open also leaves this text in the error banner.
      return Error("inotify_init1: Too many open files");
    };
    // Built last, since it needs the filled-in services. That is why the member is an optional.
    sc.emplace(ctx, std::move(s));
  }
  // Runs every job and drains until nothing waits.
  void settle() {
    // Jobs send replies and applied replies may post further jobs, so both are repeated until
    // neither is left. The limit of 100 rounds ends the loop if the two keep feeding each other.
    for (int i = 0; i < 100 && (!pool.jobs.empty() || sc->channel()->size() > 0); ++i) {
      pool.run_all();
      (void)sc->drain();
    }
  }
  void open(const stdfs::path& root = "/ws") {
    sc->open_workspace(root);
    settle();
  }
  // Counts diff jobs that have run. One that is posted but still waiting is not included.
  std::size_t diff_jobs() const { return repo.diff_requests.size(); }
  // Changes the palette flag and keeps the other visuals. The flag is part of a diff's key, so
  // diffs cached under the other palette no longer match.
  void set_dark(bool dark) {
    ui::Visuals v = ctx.visuals();
    v.dark = dark;
    ctx.set_visuals(v);
  }

  ui::Context ctx;
  HeldJobs pool;
  FakeRepo repo;
  // Declared last and so destroyed first, while the context, the pool and the repo that its
  // callbacks use still exist.
  std::optional<SourceControl> sc;
};

TEST_F(SourceControlState, AnOpenStartsTheWatcherAndOneStatusJobAndAFailedWatcherLeavesItsBanner) {
  sc->open_workspace("/ws");
  EXPECT_TRUE(sc->watcher_starting());
  EXPECT_TRUE(sc->status_in_flight());
  // The counter has risen although the job is still waiting in the pool.
  EXPECT_EQ(sc->counters().status_jobs, 1u);
  settle();
  EXPECT_FALSE(sc->watcher_starting());
  EXPECT_EQ(sc->watcher(), nullptr);
  EXPECT_EQ(sc->error_banner(), "Could not watch workspace files: inotify_init1: Too many open files");
  ASSERT_TRUE(sc->status());
  EXPECT_EQ(sc->status()->git().unstaged.size(), 2u);
  EXPECT_EQ(sc->counters().snapshots_applied, 1u);
  EXPECT_FALSE(sc->status_in_flight());
  EXPECT_EQ(repo.status_reads, 1);
}

TEST_F(SourceControlState, ThreeRequestsDuringAStatusJobGiveExactlyOneMoreJob) {
  sc->open_workspace("/ws");
  ASSERT_TRUE(sc->status_in_flight());
  sc->invalidate();
  sc->invalidate();
  sc->invalidate();
  // All three asks meet the job already in flight and leave one pending mark. Applying that job's
  // snapshot starts one more, which gives two jobs, two reads and two applied snapshots.
  EXPECT_EQ(sc->counters().requests_folded, 3u);
  EXPECT_TRUE(sc->status_refresh_pending());
  EXPECT_EQ(sc->counters().status_jobs, 1u);
  settle();
  EXPECT_EQ(sc->counters().status_jobs, 2u);
  EXPECT_EQ(repo.status_reads, 2);
  EXPECT_EQ(sc->counters().snapshots_applied, 2u);
  EXPECT_FALSE(sc->status_refresh_pending());
  EXPECT_FALSE(sc->status_in_flight());
}

TEST_F(SourceControlState, AnOldWorkspacesStatusIsDroppedAndTheNewOnesApplied) {
  sc->open_workspace("/old");
  pool.jobs.clear();  // the old jobs have not run yet
  // Taken before the second open moves the generation on, so that late replies can be forged
  // below.
  const std::uint64_t old_generation = sc->status_generation();
  sc->open_workspace("/ws");
  settle();
  const std::uint64_t applied = sc->counters().snapshots_applied;
  // A reply of the old workspace, and (in another frame, as one frame keeps
  // only the newest) one of this workspace but of a superseded request.
  sc->channel()->send(scm::msg::Status{"/old", scm::make_status(git::GitStatusSnapshot{}), old_generation});
  settle();
  // Here the root matches, so it is the generation alone that rejects the reply. Together the two
  // messages account for the two stale snapshots.
  sc->channel()->send(scm::msg::Status{"/ws", scm::make_status(git::GitStatusSnapshot{}), old_generation});
  settle();
  EXPECT_EQ(sc->counters().snapshots_applied, applied);
  EXPECT_EQ(sc->counters().stale_snapshots, 2u);
  ASSERT_TRUE(sc->status());
  EXPECT_TRUE(sc->status()->git().is_repo);
  EXPECT_EQ(sc->root(), std::make_optional(stdfs::path("/ws")));
}

TEST_F(SourceControlState, TenFilesChangedInAFrameGiveOneStatusJobAndOneReferencesFlag) {
  open();
  const std::uint64_t jobs = sc->counters().status_jobs;
  for (int i = 0; i < 10; ++i) {
    // Only the seventh of the ten carries the references flag. It must survive the folding even
    // though later messages without it follow.
    sc->channel()->send(scm::msg::FilesChanged{"/ws", sc->watcher_generation(), i == 6});
  }
  (void)sc->drain();
  EXPECT_EQ(sc->counters().status_jobs, jobs + 1);
  EXPECT_EQ(sc->counters().reference_changes, 1u);
  // Taking the flag also clears it, so the same change is reported once.
  EXPECT_TRUE(sc->take_files_changed());
  EXPECT_FALSE(sc->take_files_changed());
  // A gone watcher generation, or another root, changes nothing.
  settle();
  // Each of the next three messages has one thing wrong: an old generation, a foreign root, and an
  // old generation on a watcher's failure. The last would replace the banner with "gone" if it
  // were applied.
  sc->channel()->send(scm::msg::FilesChanged{"/ws", sc->watcher_generation() - 1, true});
  sc->channel()->send(scm::msg::FilesChanged{"/elsewhere", sc->watcher_generation(), true});
  sc->channel()->send(scm::msg::WatcherReady{"/ws", sc->watcher_generation() - 1, nullptr, "gone"});
  (void)sc->drain();
  EXPECT_EQ(sc->counters().status_jobs, jobs + 1);
  EXPECT_FALSE(sc->files_changed());
  EXPECT_EQ(sc->counters().reference_changes, 1u);
  EXPECT_EQ(sc->error_banner(), "Could not watch workspace files: inotify_init1: Too many open files");
}

TEST_F(SourceControlState, FortyQueuedMessagesApplyAs32AndAFrameIsAskedForTheRest) {
  open();
  (void)ctx.take_repaint_deadline();
  // Every message has its own path, so each applied one adds its own cache entry and the cache
  // size shows how many were applied.
  for (int i = 0; i < 40; ++i) {
    sc->channel()->send(scm::msg::DiffFailed{git::DiffKey{.path = "n" + std::to_string(i)}, "gone"});
  }
  // The count is what is judged here: the time share is made too large to
  // cut a drain short on a slow (sanitizer, loaded) machine.
  const scm::DrainBudget by_count{.messages = 32, .time = std::chrono::seconds(60)};
  // 32 of the 40 are taken and 8 stay queued. The repaint request is what brings another frame to
  // drain them.
  EXPECT_EQ(sc->drain(by_count).taken, 32u);
  EXPECT_TRUE(ctx.repaint_requested());
  EXPECT_EQ(sc->diff_cache().size(), 32u);
  (void)ctx.take_repaint_deadline();
  const scm::DrainResult rest = sc->drain(by_count);
  // The remaining 8 are under the limit of 32, so the queue empties and no further frame is asked
  // for.
  EXPECT_EQ(rest.taken, 8u);
  EXPECT_FALSE(rest.cut_short);
  EXPECT_FALSE(ctx.repaint_requested());
}

TEST_F(SourceControlState, OpeningTheSameUnchangedChangeTwiceStartsOneDiffJob) {
  open();
  sc->select_change("a.txt", false);
  EXPECT_TRUE(sc->show_review_requested());
  // Until the reply is applied there are no rows to show.
  EXPECT_FALSE(sc->diff_body());
  settle();
  ASSERT_TRUE(sc->diff_body());
  EXPECT_EQ(sc->diff_body()->rows.size(), 10u);
  // The key is the same as before, so the cached rows are used and the job count stays at one.
  sc->select_change("a.txt", false);
  settle();
  EXPECT_EQ(diff_jobs(), 1u);
  EXPECT_EQ(repo.diff_requests[0].top, stdfs::path("/ws"));
  EXPECT_EQ(repo.diff_requests[0].key.path, "a.txt");
  // Row 2 is the first change: the view scrolls to row 0.
  EXPECT_EQ(sc->pending_scroll(), std::make_optional<std::size_t>(0));
  // One added row at row 2 gives the single anchor {2, 3}.
  EXPECT_EQ(sc->change_anchors(), (std::vector<ChangeAnchor>{{2, 3}}));
}

TEST_F(SourceControlState, ARefreshThatChangedOnlyTheOtherListKeepsTheCachedDiff) {
  open();
  sc->select_change("a.txt", false);
  settle();
  // Only the staged list changes: the unstaged diff is reused, its place kept.
  repo.status.staged.push_back(entry("d.txt", 'A', '.'));
  sc->invalidate();
  settle();
  EXPECT_EQ(diff_jobs(), 1u);
  EXPECT_TRUE(sc->diff_body());
  // An entry of its own list changes: computed again.
  repo.status.unstaged[1].working_tree = 'D';
  sc->invalidate();
  settle();
  EXPECT_EQ(diff_jobs(), 2u);
  EXPECT_EQ(sc->diff_cache().size(), 1u) << "the stale entry was pruned";
  ASSERT_TRUE(sc->diff_body());
}

TEST_F(SourceControlState, AStatusWithoutASelectionLoadsNoDiffAndAnUnchangedKeyKeepsTheCurrentChange) {
  open();
  sc->invalidate();
  settle();
  EXPECT_EQ(diff_jobs(), 0u);
  std::vector<DiffRow> two_changes = rows_with_change_at(2, 10);
  // Context rows lie between rows 2 and 6, so these count as two separate changes and give two
  // anchors.
  two_changes[6] = DiffRow::removed(6, "gone");
  repo.rows["a.txt"] = two_changes;
  sc->select_change("a.txt", false);
  settle();
  ASSERT_EQ(sc->change_anchors().size(), 2u);
  const scm::SharedDiffBody shown = sc->diff_body();
  sc->set_current_change(1);
  sc->invalidate();
  settle();
  // Compares the shared pointers, so an equal but newly loaded body would fail here.
  EXPECT_EQ(sc->diff_body(), shown);
  // The reader stepped to the second change. A refresh that leaves the key alone must not send
  // them back to the first.
  EXPECT_EQ(sc->current_change(), 1u);
  EXPECT_EQ(sc->pending_scroll(), std::make_optional<std::size_t>(0));
  EXPECT_EQ(diff_jobs(), 1u);
}

TEST_F(SourceControlState, AFirstChangeAtRow20010ScrollsTo20007WithTheFullDiffOn) {
  repo.rows["a.txt"] = rows_with_change_at(20'010, 20'100);
  open();
  sc->set_full_diff(true);
  sc->select_change("a.txt", false);
  EXPECT_FALSE(sc->full_diff()) << "a fresh selection starts folded";
  settle();
  // The view starts three rows above the change: 20,010 - 3 = 20,007. For a change at row 2 the
  // same step stops at 0.
  EXPECT_EQ(sc->pending_scroll(), std::make_optional<std::size_t>(20'007));
  // The selection turned the full diff off. It is on again only after the reply with the rows has
  // been applied.
  EXPECT_TRUE(sc->full_diff());
}

TEST_F(SourceControlState, FailuresAreCachedAsSkippedOrUnavailableAndShownInsteadOfRows) {
  repo.failures["a.txt"] = "File is Binary; text preview skipped.";
  repo.failures["b.txt"] = "fatal: unable to read";
  open();
  sc->select_change("a.txt", false);
  settle();
  EXPECT_EQ(sc->diff_message(), "File is Binary; text preview skipped.");
  EXPECT_FALSE(sc->diff_body());
  sc->select_change("b.txt", false);
  settle();
  EXPECT_EQ(sc->diff_message(), "fatal: unable to read");
  const scm::DiffCache& cache = sc->diff_cache();
  // Both replies are DiffFailed messages and differ only in path and text, yet the first is kept
  // as Skipped and the second as Unavailable.
  EXPECT_TRUE(std::holds_alternative<scm::preview::Skipped>(*cache.find(sc->diff_key_for("a.txt", false, {}))));
  EXPECT_TRUE(std::holds_alternative<scm::preview::Unavailable>(*cache.find(sc->diff_key_for("b.txt", false, {}))));
  // Back to the first: from the cache, no job.
  sc->select_change("a.txt", false);
  EXPECT_EQ(sc->diff_message(), "File is Binary; text preview skipped.");
  EXPECT_EQ(diff_jobs(), 2u);
}

TEST_F(SourceControlState, A65thKeyEvictsTheLeastRecentlyTouchedOneAndAThemeSwitchComputesAgain) {
  // The 65 files go into the status before the open, so one status covers them all and the keys do
  // not shift between the loads.
  for (int i = 0; i < 65; ++i) {
    const std::string path = "f" + std::to_string(i) + ".txt";
    repo.status.unstaged.push_back(entry(path, '.', 'M'));
    repo.rows[path] = rows_with_change_at(1, 3);
  }
  open();
  for (int i = 0; i < 65; ++i) {
    // Loads without selecting. Settling after each one puts the entries into the cache in a known
    // order, f0.txt first, which makes f0.txt the one to go when the 65th arrives.
    sc->load_diff("f" + std::to_string(i) + ".txt", false, std::nullopt, false);
    settle();
  }
  EXPECT_EQ(sc->diff_cache().size(), scm::kDiffCacheLimit);
  EXPECT_FALSE(sc->diff_cache().contains(sc->diff_key_for("f0.txt", false, {})));
  EXPECT_TRUE(sc->diff_cache().contains(sc->diff_key_for("f64.txt", false, {})));
  EXPECT_EQ(diff_jobs(), 65u);

  sc->select_change("f64.txt", false);
  EXPECT_EQ(diff_jobs(), 65u);
  set_dark(false);
  // Same path, but the palette changed the key, so the cached dark rows do not match and job 66
  // runs.
  sc->select_change("f64.txt", false);
  settle();
  EXPECT_EQ(diff_jobs(), 66u);
  EXPECT_FALSE(repo.diff_requests.back().key.dark);
  // The next status prunes the other palette's entries.
  sc->invalidate();
  settle();
  EXPECT_EQ(sc->diff_cache().size(), 1u);
}

TEST_F(SourceControlState, ReplacedSnapshotsAndDiffsAreFreedByTheJobsNotTheFrame) {
  open();
  // A weak pointer sees when the snapshot is freed without keeping it alive.
  std::weak_ptr<const scm::StatusSnapshot> first = sc->status();
  sc->invalidate();
  // Run and drain by hand instead of settle(), which would also run the job that frees the old
  // snapshot and so hide the moment checked below.
  pool.run_all();
  (void)sc->drain();
  EXPECT_NE(sc->status(), first.lock());
  EXPECT_FALSE(first.expired()) << "the last reference waits in a posted job";
  pool.run_all();
  EXPECT_TRUE(first.expired());

  sc->select_change("a.txt", false);
  settle();
  std::weak_ptr<const scm::DiffBody> rows = sc->diff_body();
  sc->clear_selection();
  EXPECT_FALSE(sc->diff_body());
  EXPECT_FALSE(sc->selected_change());
  EXPECT_FALSE(sc->current_diff_key());
  EXPECT_TRUE(sc->show_review_requested());
  sc->close_workspace();
  // Clearing the selection and closing the workspace have both let go of the rows, but a waiting
  // job still holds them. They are freed when that job runs.
  EXPECT_FALSE(rows.expired());
  pool.run_all();
  EXPECT_TRUE(rows.expired());
  EXPECT_FALSE(sc->root());
  EXPECT_FALSE(sc->status());
}

TEST_F(SourceControlState, ADiffJobNeedsAWorkspaceAndTheSelectionIsKeptAcrossAnOpen) {
  sc->select_change("a.txt", false);
  EXPECT_EQ(diff_jobs(), 0u);
  // The selection is remembered as a pending entry even though no request can be made yet.
  EXPECT_TRUE(std::holds_alternative<scm::preview::Pending>(*sc->diff_cache().find(sc->diff_key_for("a.txt", false, {}))));
  pool.run_all();
  EXPECT_EQ(diff_jobs(), 0u) << "no workspace: the entry stays pending";
  open();
  // The open emptied the cache; the first snapshot reloads the selection's diff.
  EXPECT_EQ(diff_jobs(), 1u);
  ASSERT_TRUE(sc->diff_body());
  EXPECT_EQ(sc->selected_change()->path, "a.txt");
}

// The sync's notice from the counts and upstream copied when it started
// (the job itself is never run here).
TEST_F(SourceControlState, ASuccessfulSyncWritesTheNoticeOfWhatItsStartSaw) {
  // One sync or publish with the notice it must write. A true `sync` starts a sync, a false one a
  // publish.
  struct Case {
    std::uint32_t ahead, behind;
    std::optional<std::string> upstream;
    bool sync;
    const char* notice;
  };
  // Behind counts become "Pulled" and ahead counts "Pushed", and a count of 1 takes the singular.
  // Without an upstream the notice names plain origin.
  const Case cases[] = {
      {2, 1, "origin/main", true, "Pulled 1 commit and pushed 2 commits to origin/main."},
      {0, 3, "origin/main", true, "Pulled 3 commits from origin/main."},
      {1, 0, std::nullopt, true, "Pushed 1 commit to origin."},
      {0, 0, "origin/main", true, "Already in sync with origin/main."},
      {0, 0, std::nullopt, false, "Published this branch to origin."},
      {0, 0, "origin/topic", false, "Published this branch to origin/topic."},
  };
  open();
  for (const Case& c : cases) {
    repo.status.ahead = c.ahead;
    repo.status.behind = c.behind;
    repo.status.upstream = c.upstream;
    sc->invalidate();
    settle();
    sc->start_sync(c.sync);
    EXPECT_TRUE(sc->syncing());
    EXPECT_TRUE(sc->sync_started_at());
    // A sync begins at phase 0, while a publish starts straight at phase 2.
    EXPECT_EQ(sc->sync_phase(), c.sync ? 0 : 2);
    // Drops the sync job so that the finishing message below is the only one to arrive.
    pool.jobs.clear();
    // The counts are the start's: a snapshot arriving meanwhile changes nothing.
    repo.status.ahead = 7;
    sc->invalidate();
    settle();
    sc->apply_message(scm::msg::SyncFinished{true});
    EXPECT_FALSE(sc->syncing());
    EXPECT_FALSE(sc->sync_started_at());
    EXPECT_EQ(sc->notice(), std::string(c.notice));
  }
  sc->start_sync(true);
  pool.jobs.clear();
  // The reason for a failure comes as its own message, ahead of the finish. The finish must keep
  // that banner and write no notice, and the last case's notice must be gone.
  sc->apply_message(scm::msg::Error{"rejected"});
  sc->apply_message(scm::msg::SyncFinished{false});
  EXPECT_EQ(sc->error_banner(), std::string("rejected"));
  EXPECT_FALSE(sc->notice());
  EXPECT_FALSE(sc->syncing());
}

TEST_F(SourceControlState, AnOldWorkspacesOperationEndIsIgnoredItsErrorAndCompletionsApply) {
  open();
  sc->load_branches();
  sc->commit_message() = " fix ";
  sc->commit();
  EXPECT_TRUE(sc->committing());
  EXPECT_TRUE(sc->branches_loading());
  // Neither the branch list nor the commit will answer by itself, so each flag below can be
  // cleared only by the messages sent here.
  pool.jobs.clear();
  const std::uint64_t jobs0 = sc->counters().status_jobs;
  sc->apply_message(scm::msg::OpFinished{"/elsewhere", true});
  EXPECT_EQ(sc->counters().status_jobs, jobs0);
  // The error names no workspace and is applied regardless. It also ends the branch loading, which
  // would otherwise stay on with no reply to come.
  sc->apply_message(scm::msg::Error{"fatal: bad"});
  EXPECT_EQ(sc->error_banner(), std::string("fatal: bad"));
  EXPECT_FALSE(sc->branches_loading());
  sc->apply_message(scm::msg::CommitFinished{true});
  EXPECT_FALSE(sc->committing());
  // The message box is emptied once the commit has succeeded.
  EXPECT_EQ(sc->commit_message(), "");
  // Even a failed operation of this workspace asks for a new status.
  sc->apply_message(scm::msg::OpFinished{"/ws", false});
  EXPECT_EQ(sc->counters().status_jobs, jobs0 + 1);
  // Without a root nothing starts.
  sc->close_workspace();
  // Runs what closing posted, so that the empty queue checked at the end speaks only for the three
  // calls below.
  settle();
  sc->commit_message() = "x";
  sc->commit();
  sc->start_sync(true);
  sc->fetch();
  EXPECT_FALSE(sc->committing());
  EXPECT_FALSE(sc->syncing());
  EXPECT_TRUE(pool.jobs.empty());
}

}  // namespace
}  // namespace vessarin::source_control
