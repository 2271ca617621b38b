// The source-control state's repository jobs over real git on the blocking
// pool, the test's thread standing in for the frame loop, with a local bare
// repository as origin: path jobs at the repository's top for a workspace
// inside it, names taken as files, the commit box, the branch jobs, sync and
// publish with their notices and message order, the remote web address of
// a workspace open, git missing with every flag lowered, and the history
// load with its reloads, its workspace check and its failure, and a new
// repository without commits through its first commit.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "git/base/git_test_repo.hpp"
#include "source_control/source_control.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/scoped_env.hpp"
#include "support/wait.hpp"

namespace vessarin::source_control {
namespace {

using git::testing::commit_file;
using git::testing::git_ok;
using vessarin::testing::read_text;
using vessarin::testing::ScopedEnv;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

// Keeps the list's order, so the tests check the order of the paths as well as their names.
std::vector<std::string> repo_paths_of(const std::vector<git::GitFileChange>& list) {
  std::vector<std::string> out;
  for (const git::GitFileChange& c : list) out.push_back(c.path);
  return out;
}

// The repository jobs' replies by name; the status cycle's are left out.
std::string repo_reply_name(const scm::ScmMsg& m) {
  namespace msg = scm::msg;
  // In the tests below a sync reports phase 0 and then 1, the second only if the pull succeeded,
  // and a publish reports phase 2 alone. The empty name at the end marks a message that `run`
  // applies but doesn't record.
  if (const auto* p = std::get_if<msg::SyncPhase>(&m)) return "phase " + std::to_string(p->phase);
  if (std::get_if<msg::Error>(&m)) return "Error";
  if (std::get_if<msg::OpFinished>(&m)) return "OpFinished";
  if (const auto* s = std::get_if<msg::SyncFinished>(&m)) return s->ok ? "SyncFinished ok" : "SyncFinished failed";
  if (const auto* c = std::get_if<msg::CommitFinished>(&m)) return c->ok ? "CommitFinished ok" : "CommitFinished failed";
  if (std::get_if<msg::Branches>(&m)) return "Branches";
  return {};
}

// Each test works on clones `a` and `b` of one origin, mostly with `b` open and `a` playing the
// other person who pushes. `run` is the usual way to drive a job, as it records the replies and
// returns with the status settled, so `snapshot` can be read right after.
class RepoJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    git::testing::isolate_git_config();
    // Built here and not as a plain member, because making the clones runs git, which must be
    // found and have its configuration isolated first.
    remote.emplace();
  }
  void TearDown() override {
    // Jobs may still run git in the clones after the state is gone; the wait lets them end before
    // the fixture removes the directories.
    sc.reset();
    (void)wait_until([&] { return jobs_running->load() == 0; });
  }

  void open(const stdfs::path& root) {
    SourceControlServices s = window_source_control_services();
    // A short limit keeps a stuck network operation from holding up the test run.
    s.network_limit = std::chrono::milliseconds(1'500);
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>(s.backend);
    s.backend = fake;
    // Counted from before the post until after the job has run, so zero means that nothing is
    // queued or running.
    fake->on_post = [real = fake->under(), running = jobs_running](std::function<void()> job) {
      ++*running;
      real->post([job = std::move(job), running] {
        job();
        --*running;
      });
    };
    // A second `open` in the same test replaces the whole state, so nothing carries over from the
    // first; calling `sc->open_workspace` directly tests a switch within one state.
    sc.emplace(ctx, std::move(s));
    sc->open_workspace(root);
    ASSERT_TRUE(pump_until([&] { return settled(); }));
  }
  template <class Done>
  bool pump_until(Done&& done) {
    // Replies are applied by the drain on this thread, so it has to come before each look at the
    // condition.
    return wait_until([&] {
      (void)sc->drain();
      return done();
    });
  }
  bool settled() const {
    // A refresh that is asked for but not yet started counts as unsettled too; otherwise a test
    // could read the snapshot from before its job.
    return !sc->watcher_starting() && !sc->status_in_flight() && !sc->status_refresh_pending() && sc->status();
  }
  // Starts a job and applies what arrives, frame by frame, until its last
  // reply `last`; gives the repository replies in arrival order.
  std::vector<std::string> run(const std::function<void()>& start, const std::string& last = "OpFinished") {
    std::vector<std::string> seen;
    start();
    const bool ended = wait_until([&] {
      // Messages are taken by hand and not by `drain`, so their names can be noted before
      // `apply_message` takes them over. The loop empties the channel before looking for `last`,
      // so replies already queued behind it are recorded as well.
      while (std::optional<scm::ScmMsg> m = sc->channel()->try_recv()) {
        const std::string name = repo_reply_name(*m);
        if (!name.empty()) seen.push_back(name);
        sc->apply_message(std::move(*m));
      }
      // Replies of work the job started (a history reload after a sync) may
      // come right behind it in the same drain.
      return std::find(seen.begin(), seen.end(), last) != seen.end();
    });
    EXPECT_TRUE(ended) << "no " << last;
    // The status refresh that follows a job is applied here by `drain`, so its messages are not in
    // the returned list.
    EXPECT_TRUE(pump_until([&] { return settled(); }));
    return seen;
  }
  // Dereferences the status unchecked, so it needs a settled state, as `open` and `run` leave it.
  const git::GitStatusSnapshot& snapshot() const { return sc->status()->git(); }

  ScopedEnv author_name{"GIT_AUTHOR_NAME", "Test"};
  ScopedEnv author_email{"GIT_AUTHOR_EMAIL", "test@example.invalid"};
  ScopedEnv committer_name{"GIT_COMMITTER_NAME", "Test"};
  ScopedEnv committer_email{"GIT_COMMITTER_EMAIL", "test@example.invalid"};
  std::optional<git::testing::RemoteAndClones> remote;
  ui::Context ctx;
  std::shared_ptr<std::atomic<int>> jobs_running = std::make_shared<std::atomic<int>>(0);
  std::optional<SourceControl> sc;
};

TEST_F(RepoJobs, AWorkspaceInsideItsRepositoryStagesDiscardsAndDeletesAtTheTop) {
  const stdfs::path top = remote->b;
  commit_file(top, "sub/f.txt", "f\n", "f");
  commit_file(top, "other/g.txt", "g\n", "g");
  write_text(top / "sub/f.txt", "f changed\n");
  write_text(top / "other/g.txt", "g changed\n");
  write_text(top / "sub/u.txt", "u\n");
  write_text(top / "other/new/x.txt", "x\n");
  open(top / "sub");
  // The file beside the workspace is listed too: the status covers the whole repository.
  ASSERT_EQ(repo_paths_of(snapshot().unstaged), (std::vector<std::string>{"other/g.txt", "sub/f.txt"}));

  // Both paths count from the repository's top. Taken from the workspace, `sub/f.txt` would mean
  // `sub/sub/f.txt` and the job would fail.
  EXPECT_EQ(run([&] { sc->stage_paths({"sub/f.txt", "other/g.txt"}); }), (std::vector<std::string>{"OpFinished"}));
  EXPECT_EQ(repo_paths_of(snapshot().staged), (std::vector<std::string>{"other/g.txt", "sub/f.txt"}));
  run([&] { sc->unstage_paths({"sub/f.txt", "other/g.txt"}); });
  EXPECT_TRUE(snapshot().staged.empty());
  run([&] { sc->discard_paths({"sub/f.txt", "other/g.txt"}); });
  EXPECT_TRUE(snapshot().unstaged.empty());
  EXPECT_EQ(read_text(top / "sub/f.txt"), "f\n");
  EXPECT_EQ(read_text(top / "other/g.txt"), "g\n");
  // The trailing slash names an untracked directory the way git's status prints it, and the
  // directory goes with its contents.
  run([&] { sc->delete_untracked({"sub/u.txt", "other/new/"}); });
  EXPECT_FALSE(stdfs::exists(top / "sub/u.txt"));
  EXPECT_FALSE(stdfs::exists(top / "other/new"));
  EXPECT_TRUE(snapshot().untracked.empty());
  EXPECT_FALSE(sc->error_banner());
}

TEST_F(RepoJobs, PathsAreFileNamesAndRefusedDeletesStillRefresh) {
  const stdfs::path top = remote->b;
  // Each name breaks a different shortcut: `-x` could be read as an option, `[ab].txt` as a
  // pattern that matches `a.txt`, and the line break would split a list read by lines. `a.txt`
  // exists so that a pattern match would show up among the staged files.
  write_text(top / "-x", "dash\n");
  write_text(top / "[ab].txt", "pattern\n");
  write_text(top / "a.txt", "a\n");
  write_text(top / "line\nbreak.txt", "lb\n");
  write_text(remote->tmp.path() / "outside.txt", "outside\n");
  open(top);
  run([&] { sc->stage_paths({"-x", "[ab].txt", "line\nbreak.txt"}); });
  EXPECT_EQ(repo_paths_of(snapshot().staged), (std::vector<std::string>{"-x", "[ab].txt", "line\nbreak.txt"}));
  EXPECT_FALSE(sc->error_banner());

  const std::uint64_t jobs0 = sc->counters().status_jobs;
  // One path climbs out of the repository and the other is absolute. Both files must survive,
  // while the status job still runs so that the list shown is up to date.
  run([&] { sc->delete_untracked({"../outside.txt", "/etc/hostname"}); });
  EXPECT_GT(sc->counters().status_jobs, jobs0);
  EXPECT_EQ(read_text(remote->tmp.path() / "outside.txt"), "outside\n");
  EXPECT_TRUE(stdfs::exists("/etc/hostname"));

  // A path git does not know is git's error in the banner.
  EXPECT_EQ(run([&] { sc->discard_paths({"nothing-here.txt"}); }), (std::vector<std::string>{"Error", "OpFinished"}));
  ASSERT_TRUE(sc->error_banner());
  EXPECT_NE(sc->error_banner()->find("nothing-here.txt"), std::string::npos) << *sc->error_banner();
}

TEST_F(RepoJobs, TheCommitBoxIsTrimmedCommittedAndEmptied) {
  open(remote->b);
  write_text(remote->b / "c.txt", "c\n");
  run([&] { sc->stage_all(); });
  // `commit_message()` gives a reference to the box's text, so the test writes to it as the input
  // field would.
  sc->commit_message() = "  fix  ";
  EXPECT_EQ(run([&] { sc->commit(); }), (std::vector<std::string>{"CommitFinished ok", "OpFinished"}));
  // Git stores the message with one line end and `log` adds another, hence the two after `fix`.
  EXPECT_EQ(git_ok(remote->b, {"log", "-1", "--format=%B"}), "fix\n\n");
  EXPECT_EQ(sc->commit_message(), "");
  EXPECT_FALSE(sc->committing());

  sc->commit_message() = " \n\t ";
  // Called without `run`: a blank message starts no job, so there would be no `OpFinished` to wait
  // for.
  sc->commit();
  EXPECT_FALSE(sc->committing());

  // Nothing staged: git's refusal, the flag lowered, the text kept.
  sc->commit_message() = "again";
  EXPECT_EQ(run([&] { sc->commit(); }), (std::vector<std::string>{"Error", "CommitFinished failed", "OpFinished"}));
  EXPECT_FALSE(sc->committing());
  EXPECT_TRUE(sc->error_banner());
  EXPECT_EQ(sc->commit_message(), "again");

  // Texts git could mistake or that are long are the message as written.
  const std::string long_text(100 * 1024, 'm');
  for (const std::string& message : {std::string("-m oops"), std::string("line one\n\nline two"), long_text}) {
    // The file gets the first 16 bytes of each message, so its content differs from the round
    // before and there is something to commit.
    write_text(remote->b / "c.txt", message.substr(0, 16));
    run([&] { sc->stage_all(); });
    sc->commit_message() = message;
    // A failed commit puts `Error` first, as seen above, so the first reply is enough to tell.
    EXPECT_EQ(run([&] { sc->commit(); }).front(), "CommitFinished ok") << message.substr(0, 16);
    EXPECT_EQ(git_ok(remote->b, {"log", "-1", "--format=%B"}), message + "\n\n");
  }
}

TEST_F(RepoJobs, BranchJobsListCreateAndSwitch) {
  open(remote->b);
  // Listing branches ends with `Branches` and not `OpFinished`, so the name to wait for has to be
  // given.
  run([&] { sc->load_branches(); }, "Branches");
  EXPECT_FALSE(sc->branches_loading());
  EXPECT_EQ(sc->branches(), (std::vector<std::string>{"main"}));

  EXPECT_EQ(run([&] { sc->create_branch("   "); }), (std::vector<std::string>{"Error", "OpFinished"}));
  EXPECT_EQ(sc->error_banner(), std::string("Branch name is empty."));
  run([&] { sc->create_branch("has space"); });
  ASSERT_TRUE(sc->error_banner());
  EXPECT_NE(sc->error_banner()->find("not a valid branch name"), std::string::npos) << *sc->error_banner();

  // The blanks around the name are trimmed, and creating a branch also switches to it.
  run([&] { sc->create_branch(" topic "); });
  EXPECT_FALSE(sc->error_banner());
  EXPECT_EQ(snapshot().branch, std::string("topic"));
  run([&] { sc->switch_branch("main"); });
  EXPECT_EQ(snapshot().branch, std::string("main"));
  run([&] { sc->load_branches(); }, "Branches");
  EXPECT_EQ(sc->branches(), (std::vector<std::string>{"main", "topic"}));
}

TEST_F(RepoJobs, SyncPullsAndPushesWithItsNoticeAndMessageOrder) {
  commit_file(remote->a, "from_a.txt", "a\n", "a1");
  git_ok(remote->a, {"push", "-q"});
  commit_file(remote->b, "b1.txt", "b\n", "b1");
  commit_file(remote->b, "b2.txt", "b\n", "b2");
  open(remote->b);
  // The commit pushed from `a` is unknown to `b` until a fetch, so `behind` would still be 0
  // without it.
  run([&] { sc->fetch(); });
  ASSERT_EQ(snapshot().ahead, 2u);
  ASSERT_EQ(snapshot().behind, 1u);

  // True asks for a sync and false for a publish. `OpFinished` comes before `SyncFinished`, so
  // waiting for the default reply could stop too early.
  const auto replies = run([&] { sc->start_sync(true); }, "SyncFinished ok");
  EXPECT_EQ(replies, (std::vector<std::string>{"phase 0", "phase 1", "OpFinished", "SyncFinished ok"}));
  EXPECT_EQ(sc->notice(), std::string("Pulled 1 commit and pushed 2 commits to origin/main."));
  EXPECT_FALSE(sc->syncing());
  EXPECT_FALSE(sc->sync_started_at());
  // Equal hashes show that the push really reached origin, which the notice alone would not prove.
  EXPECT_EQ(git_ok(remote->origin, {"rev-parse", "main"}), git_ok(remote->b, {"rev-parse", "HEAD"}));

  run([&] { sc->start_sync(true); }, "SyncFinished ok");
  EXPECT_EQ(sc->notice(), std::string("Already in sync with origin/main."));
}

TEST_F(RepoJobs, ASyncThatCannotRebaseEndsWithTheErrorAndNoNotice) {
  commit_file(remote->a, "from_a.txt", "a\n", "a1");
  git_ok(remote->a, {"push", "-q"});
  commit_file(remote->b, "b1.txt", "b\n", "b1");
  // Both sides have a commit of their own, so a rebase is needed, and this uncommitted edit is
  // what makes git refuse it.
  write_text(remote->b / "shared.txt", "local edit\n");
  open(remote->b);
  // Started without `run`, so the flags can be checked before any reply is applied.
  sc->start_sync(true);
  EXPECT_TRUE(sc->syncing());
  EXPECT_EQ(sc->sync_phase(), 0);
  // A second start while one runs does nothing.
  sc->start_sync(false);
  EXPECT_FALSE(sc->publishing());
  // Starts nothing and only collects the replies of the sync above. Phase 1 is absent because
  // nothing is pushed after a failed pull.
  const auto replies = run([] {}, "SyncFinished failed");
  EXPECT_EQ(replies, (std::vector<std::string>{"phase 0", "Error", "OpFinished", "SyncFinished failed"}));
  ASSERT_TRUE(sc->error_banner());
  EXPECT_TRUE(sc->error_banner()->starts_with("Can't sync \u2014 this branch and the remote have diverged."));
  EXPECT_FALSE(sc->notice());
  EXPECT_FALSE(sc->syncing());
}

TEST_F(RepoJobs, PublishingANewBranchAndADetachedHead) {
  git_ok(remote->b, {"checkout", "-q", "-b", "topic"});
  open(remote->b);
  EXPECT_EQ(run([&] { sc->start_sync(false); }, "SyncFinished ok"),
            (std::vector<std::string>{"phase 2", "OpFinished", "SyncFinished ok"}));
  EXPECT_EQ(sc->notice(), std::string("Published this branch to origin."));
  // Publishing also sets the upstream, so a later sync of this branch knows its remote side.
  EXPECT_EQ(snapshot().upstream, std::string("origin/topic"));

  // HEAD is detached by git directly and not through the state, so the publish has to notice it
  // for itself.
  git_ok(remote->b, {"checkout", "-q", "--detach"});
  run([&] { sc->start_sync(false); }, "SyncFinished failed");
  EXPECT_EQ(sc->error_banner(), std::string("Detached HEAD; cannot publish."));
  // The notice of the successful publish must be gone, or it would stand beside the error.
  EXPECT_FALSE(sc->notice());
}

TEST_F(RepoJobs, OpeningAWorkspaceAsksForItsWebAddress) {
  git_ok(remote->b, {"remote", "set-url", "origin", "git@github.com:acme/tool.git"});
  open(remote->b);
  // The address arrives by a reply of its own that `settled` doesn't cover, so it needs its own
  // wait. The SSH form becomes an https address without the `.git` ending.
  ASSERT_TRUE(pump_until([&] { return sc->remote_web_url().has_value(); }));
  EXPECT_EQ(sc->remote_web_url(), std::string("https://github.com/acme/tool"));
  open(remote->a);
  // The origin of `a` is still a local directory, which has no web page.
  EXPECT_FALSE(sc->remote_web_url());
}

TEST_F(RepoJobs, WithoutGitEveryJobEndsWithTheGuidanceAndNoFlagRaised) {
  open(remote->b);
  // Git is hidden only after `open`, so the workspace is loaded normally and it is the later jobs
  // that miss it.
  git::testing::WithoutGitOnPath no_git(remote->tmp.path() / "empty-bin");
  // No `Branches` reply can come without git, so the error is the last reply to wait for. The
  // loading flag must fall on this path too, or the list would appear to load for good.
  run([&] { sc->load_branches(); }, "Error");
  EXPECT_EQ(sc->error_banner(), std::string(git::kGitMissingGuidance));
  EXPECT_FALSE(sc->branches_loading());
  sc->commit_message() = "fix";
  run([&] { sc->commit(); });
  EXPECT_FALSE(sc->committing());
  EXPECT_EQ(sc->error_banner(), std::string(git::kGitMissingGuidance));
  // The commit and the sync still send their closing replies without git; those are what lower
  // `committing` and `syncing`.
  run([&] { sc->start_sync(true); }, "SyncFinished failed");
  EXPECT_FALSE(sc->syncing());
  EXPECT_EQ(sc->error_banner(), std::string(git::kGitMissingGuidance));
  run([&] { sc->fetch(); });
  EXPECT_EQ(sc->error_banner(), std::string(git::kGitMissingGuidance));
}

}  // namespace
}  // namespace vessarin::source_control

namespace vessarin::source_control {
namespace {

TEST_F(RepoJobs, HistoryLoadsAndACommitReloadsIt) {
  open(remote->b);
  // Opening a workspace loads no history; it has to be asked for.
  EXPECT_FALSE(sc->history());
  sc->spawn_git_history_worker();
  sc->spawn_git_history_worker();  // folds into one reload after the first
  ASSERT_TRUE(pump_until([&] { return sc->history() && !sc->history_in_flight(); }));
  ASSERT_EQ(sc->history()->size(), 1u);
  EXPECT_EQ(sc->history()->front().commit.subject, "first");
  EXPECT_EQ(sc->graph_width(), 1u);

  write_text(remote->b / "c.txt", "c\n");
  run([&] { sc->stage_all(); });
  sc->commit_message() = "second";
  run([&] { sc->commit(); });
  // The test asks for no reload here: the finished commit starts it. The size is part of the
  // condition because the old list of one commit stays in place until the new one arrives.
  ASSERT_TRUE(pump_until([&] { return !sc->history_in_flight() && sc->history()->size() == 2; }));
  EXPECT_EQ(sc->history()->front().commit.subject, "second");
  // The newest commit comes first, and its parent is the one after it.
  EXPECT_EQ(sc->history()->front().commit.parents.front(), sc->history()->back().commit.hash);
}

TEST_F(RepoJobs, AHistoryOfTheWorkspaceLeftIsDropped) {
  open(remote->a);
  sc->spawn_git_history_worker();
  sc->open_workspace(remote->b);
  // The flag falls with the switch itself, although the old job may still be running, so the new
  // workspace can start its own load at once.
  EXPECT_FALSE(sc->history_in_flight());
  // With the counter at zero the old job has ended. The extra drain applies a reply that came in
  // after the last one, so a missing history means dropped and not merely late.
  ASSERT_TRUE(pump_until([&] { return jobs_running->load() == 0 && settled(); }));
  (void)sc->drain();
  EXPECT_FALSE(sc->history());
}

TEST_F(RepoJobs, AFailedHistoryLoadLeavesAnEmptyHistoryAndTheError) {
  // The branch's reference unreadable: git log fails, and so it stays a failure.
  write_text(remote->b / ".git" / "refs" / "heads" / "main", "garbage\n");
  open(remote->b);
  sc->spawn_git_history_worker();
  ASSERT_TRUE(pump_until([&] { return sc->history() && !sc->history_in_flight(); }));
  // After a failure the history is present but empty, so a caller that asks only while there is
  // none doesn't repeat the failing load every frame.
  EXPECT_TRUE(sc->history()->empty());
  EXPECT_TRUE(sc->error_banner());
}

TEST_F(RepoJobs, ANewRepositoryHasNoErrorAndItsFirstCommitBringsTheHistory) {
  const stdfs::path fresh = remote->tmp.path() / "fresh";
  // The branch gets an uncommon name, so the checks show that it is read from the repository and
  // not assumed.
  git_ok(remote->tmp.path(), {"init", "-q", "-b", "trunk", fresh.string()});
  write_text(fresh / "a.txt", "a\n");
  open(fresh);
  EXPECT_TRUE(snapshot().unborn);
  EXPECT_EQ(snapshot().branch, "trunk");
  EXPECT_EQ(repo_paths_of(snapshot().untracked), std::vector<std::string>{"a.txt"});
  sc->spawn_git_history_worker();
  ASSERT_TRUE(pump_until([&] { return sc->history() && !sc->history_in_flight(); }));
  EXPECT_TRUE(sc->history()->empty());
  EXPECT_EQ(run([&] { sc->load_branches(); }, "Branches"), std::vector<std::string>{"Branches"});
  // No reference exists before the first commit, yet the current branch is still listed.
  EXPECT_EQ(sc->branches(), std::vector<std::string>{"trunk"});

  EXPECT_EQ(run([&] { sc->stage_all(); }), std::vector<std::string>{"OpFinished"});
  EXPECT_EQ(repo_paths_of(snapshot().staged), std::vector<std::string>{"a.txt"});
  // There is no HEAD to restore from yet. The file has no committed version, so it returns to the
  // untracked list and not to the unstaged one.
  EXPECT_EQ(run([&] { sc->unstage_paths({"a.txt"}); }), std::vector<std::string>{"OpFinished"});
  EXPECT_EQ(repo_paths_of(snapshot().untracked), std::vector<std::string>{"a.txt"});
  run([&] { sc->stage_all(); });
  sc->commit_message() = "first";
  EXPECT_EQ(run([&] { sc->commit(); }), (std::vector<std::string>{"CommitFinished ok", "OpFinished"}));
  // The empty history held so far must not stop the reload that the first commit starts.
  ASSERT_TRUE(pump_until([&] { return !sc->history_in_flight() && sc->history()->size() == 1; }));
  EXPECT_EQ(sc->history()->front().commit.subject, "first");
  EXPECT_FALSE(snapshot().unborn);
  EXPECT_EQ(snapshot().branch, "trunk");
  // Covers the whole sequence: neither the missing commit nor the unstaging without HEAD may leave
  // an error behind.
  EXPECT_FALSE(sc->error_banner());
  EXPECT_EQ(git_ok(fresh, {"log", "--format=%s"}), "first\n");
}

}  // namespace
}  // namespace vessarin::source_control
