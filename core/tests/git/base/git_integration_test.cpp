/*
 * Runs the git runner and the sync helpers against a real git, so the expected texts and exit
 * codes are git's own. The GitRepo tests work in one fresh repository and cover captured output,
 * failure messages, git's environment, a private index and the retry on a held index lock. The
 * GitRemote tests set up a bare origin with two clones: one clone pushes or the other commits, and
 * the helpers must then publish, refuse or explain the failure. The retry tests hand in test
 * clocks, which count or add up the waits.
 */
#include <gtest/gtest.h>

#include <thread>

#include "git/base/git_runner.hpp"
#include "git/base/sync.hpp"
#include "git_test_repo.hpp"
#include "support/peers.hpp"
#include "util/time.hpp"

namespace vessarin::git {
namespace {

using namespace vessarin::git::testing;

using GitRepo = RepoTest;

TEST_F(GitRepo, CaptureGivesTrimmedOutput) {
  commit_file(repo, "a.txt", "a\n", "add a");
  auto out = run_git_capture(repo, {"log", "--format=%s"});
  ASSERT_TRUE(out.ok()) << out.error().message;
  // Git ends the subject with a newline, so equality without one shows that the end was trimmed.
  EXPECT_EQ(*out, "add a");
}

TEST_F(GitRepo, CaptureReportsStandardErrorOrTheExitCode) {
  auto bad = run_git_capture(repo, {"rev-parse", "--verify", "no-such-rev"});
  ASSERT_FALSE(bad.ok());
  // Git's own line, without its newline, is the whole message: no command text is put in front
  // when standard error has something to say.
  EXPECT_EQ(bad.error().message, "fatal: Needed a single revision");

  // A command that fails without a word on standard error.
  auto silent = run_git_capture(repo, {"-c", "alias.boom=!exit 128", "boom"});
  ASSERT_FALSE(silent.ok());
  // The fallback joins the arguments with spaces as they were passed, adding no quotes, and ends
  // with the exit code that the shell alias handed back through git.
  EXPECT_EQ(silent.error().message, "git -c alias.boom=!exit 128 boom exited 128");
}

TEST_F(GitRepo, CaptureReportsAGitThatCannotStart) {
  auto out = run_git_capture(tmp.path() / "missing-folder", {"status"});
  ASSERT_FALSE(out.ok());
  // The folder doesn't exist, so the process can't start there. Just the prefix is compared,
  // because the rest is the system's reason.
  EXPECT_EQ(out.error().message.rfind("failed to run git: ", 0), 0u) << out.error().message;
}

TEST_F(GitRepo, GitNeverPromptsAndTakesNoOptionalLocks) {
  // A "!" alias runs as a child of git, so `env` prints the environment that git itself was given.
  auto env = run_git_capture(repo, {"-c", "alias.showenv=!env", "showenv"});
  ASSERT_TRUE(env.ok()) << env.error().message;
  EXPECT_NE(env->find("GIT_TERMINAL_PROMPT=0"), std::string::npos);
  EXPECT_NE(env->find("GIT_OPTIONAL_LOCKS=0"), std::string::npos);
}

TEST_F(GitRepo, APrivateIndexLeavesTheRealIndexAlone) {
  commit_file(repo, "a.txt", "a\n", "add a");
  write_text(repo / "b.txt", "b\n");
  const stdfs::path private_index = tmp.path() / "private-index";
  // Fills the private index from HEAD first. Starting from an empty one, the diff below would also
  // list a.txt, as a staged deletion.
  ASSERT_TRUE(run_git_capture(repo, {"read-tree", "HEAD"}, private_index).ok());
  ASSERT_TRUE(run_git_capture(repo, {"add", "--", "b.txt"}, private_index).ok());
  EXPECT_EQ(*run_git_capture(repo, {"diff", "--cached", "--name-only"}, private_index), "b.txt");
  // Without the private index the same question goes to the repository's own index, which still
  // equals HEAD.
  EXPECT_EQ(*run_git_capture(repo, {"diff", "--cached", "--name-only"}), "");
}

TEST_F(GitRepo, PathsThatLookLikeOptionsStayPaths) {
  commit_file(repo, "a.txt", "a\n", "add a");
  write_text(repo / "--version", "not an option\n");
  // The first "--" ends the options, so the second argument is taken as a file name instead of a
  // request for git's version.
  ASSERT_TRUE(run_git_capture(repo, {"add", "--", "--version"}).ok());
  EXPECT_EQ(*run_git_capture(repo, {"diff", "--cached", "--name-only"}), "--version");
}

TEST_F(GitRepo, RetriesWhileAnotherProcessHoldsTheIndexLock) {
  write_text(repo / "a.txt", "a\n");
  const stdfs::path lock = repo / ".git" / "index.lock";
  // Git creates this file to claim the index and fails if it already exists, so an empty file is
  // enough to act as another process.
  write_text(lock, "");
  // Runs 1 and 2 fail, the lock goes away during wait 2, and run 3 succeeds: exactly two waits.
  LockReleasedInWait clock(lock, 2);
  const GitOutput out = run_git_retrying_on_index_lock(repo, {"add", "--", "a.txt"}, clock);
  EXPECT_EQ(out.code, 0) << out.stderr_text;
  EXPECT_EQ(clock.waits, 2);
}

TEST_F(GitRepo, GivesUpOnAnIndexLockThatStays) {
  write_text(repo / "a.txt", "a\n");
  write_text(repo / ".git" / "index.lock", "");
  ManualClock clock;
  const auto start = clock.monotonic_ms();
  const GitOutput out = run_git_retrying_on_index_lock(repo, {"add", "--", "a.txt"}, clock);
  EXPECT_NE(out.code, 0);
  EXPECT_NE(out.stderr_text.find("index.lock"), std::string::npos);
  // The wait doubles from 25 ms and stays at 200 ms once it gets there, 975 ms in all.
  EXPECT_EQ(clock.monotonic_ms() - start, 25 + 50 + 100 + 200 * 4);  // 7 waits between 8 runs
}

TEST_F(GitRepo, ShortstatOfARealCommit) {
  commit_file(repo, "a.txt", "1\n2\n3\n", "base");
  write_text(repo / "a.txt", "1\n");  // 2 deletions
  write_text(repo / "b.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  write_text(repo / "c.txt", "1\n2\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "change"});
  // The empty format drops the commit header and leaves the summary line.
  auto out = run_git_capture(repo, {"show", "--shortstat", "--format=", "HEAD"});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(shortstat_count(*out, "file"), 3u) << *out;
  // 8 new lines in b.txt and 2 in c.txt. The word is passed in the singular, yet it must also
  // match git's plural "insertions(+)".
  EXPECT_EQ(shortstat_count(*out, "insertion"), 10u) << *out;
  EXPECT_EQ(shortstat_count(*out, "deletion"), 2u) << *out;
}

// Has no repository of its own. Each test builds RemoteAndClones in its body, after SetUp, because
// that constructor already runs git and needs the isolated configuration.
class GitRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    isolate_git_config();
  }
};

TEST_F(GitRemote, DivergedPullGetsTheDivergedGuidance) {
  RemoteAndClones r;
  commit_file(r.a, "remote.txt", "from a\n", "remote work");
  git_ok(r.a, {"push", "-q"});
  commit_file(r.b, "local.txt", "from b\n", "local work");

  // Each side now has a commit that the other lacks, so a fast-forward is impossible.
  auto pulled = run_git_with_timeout(r.b, {"pull", "--ff-only"});
  ASSERT_FALSE(pulled.ok());
  EXPECT_TRUE(is_diverged_pull_error(pulled.error().message)) << pulled.error().message;
  const std::string guidance = pull_error_guidance(pulled.error().message);
  EXPECT_EQ(guidance.rfind("Can't sync \u2014 this branch and the remote have diverged.\n", 0), 0u) << guidance;
  EXPECT_TRUE(guidance.ends_with("\n\n" + pulled.error().message));
}

TEST_F(GitRemote, PullOverLocalEditsGetsTheOverwriteGuidance) {
  RemoteAndClones r;
  commit_file(r.a, "shared.txt", "changed by a\n", "remote edit");
  git_ok(r.a, {"push", "-q"});
  // The branch could fast-forward here; it is the uncommitted edit to the same file that stops the
  // pull.
  write_text(r.b / "shared.txt", "uncommitted edit in b\n");

  auto pulled = run_git_with_timeout(r.b, {"pull", "--ff-only"});
  ASSERT_FALSE(pulled.ok());
  const std::string guidance = pull_error_guidance(pulled.error().message);
  EXPECT_EQ(guidance.rfind("Can't pull the latest commits \u2014 local edits would be overwritten.\n", 0), 0u)
      << guidance;
  EXPECT_NE(guidance.find("shared.txt"), std::string::npos);
}

TEST_F(GitRemote, PublishPushesTheCurrentBranchAndSetsItsUpstream) {
  RemoteAndClones r;
  git_ok(r.b, {"checkout", "-q", "-b", "feature"});
  commit_file(r.b, "f.txt", "f\n", "feature work");
  auto published = push_current_branch(r.b, /*publish=*/true);
  ASSERT_TRUE(published.ok()) << published.error().message;
  EXPECT_EQ(*run_git_capture(r.b, {"rev-parse", "--abbrev-ref", "feature@{upstream}"}), "origin/feature");
  EXPECT_EQ(*run_git_capture(r.origin, {"log", "-1", "--format=%s", "feature"}), "feature work");

  commit_file(r.b, "g.txt", "g\n", "more work");
  // The upstream set by the publish above is in place by now, so the second push goes out without
  // publishing again.
  ASSERT_TRUE(push_current_branch(r.b, /*publish=*/false).ok());
  EXPECT_EQ(*run_git_capture(r.origin, {"log", "-1", "--format=%s", "feature"}), "more work");
}

TEST_F(GitRemote, PublishRefusesADetachedHeadWithoutPushing) {
  RemoteAndClones r;
  git_ok(r.b, {"checkout", "-q", "--detach"});
  commit_file(r.b, "d.txt", "d\n", "detached work");
  auto published = push_current_branch(r.b, /*publish=*/true);
  ASSERT_FALSE(published.ok());
  EXPECT_EQ(published.error().message, "Detached HEAD; cannot publish.");
  // Lists every reference in origin: just the main branch from the set-up, so nothing was pushed
  // before the refusal.
  EXPECT_EQ(*run_git_capture(r.origin, {"for-each-ref", "--format=%(refname)"}), "refs/heads/main");
}

TEST_F(GitRemote, AFailedPushReportsGitsText) {
  RemoteAndClones r;
  commit_file(r.a, "remote.txt", "a\n", "remote work");
  git_ok(r.a, {"push", "-q"});
  commit_file(r.b, "local.txt", "b\n", "local work");
  auto pushed = push_current_branch(r.b, /*publish=*/false);
  ASSERT_FALSE(pushed.ok());
  EXPECT_NE(pushed.error().message.find("rejected"), std::string::npos) << pushed.error().message;
}

}  // namespace
}  // namespace vessarin::git
