// The repository jobs' git bodies against real git, with a local bare
// repository as origin: deleting untracked paths inside the top only (links
// on the way followed, the last one removed as a link), a branch switch that
// can never restore a file, branch names git refuses, and sync: fast-forward,
// a clean divergence rebased, local changes or a conflict reported with no
// rebase left, a hanging ssh origin ended at the limit, and publishing.
#include "scm/repo_ops.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "git/base/commands.hpp"
#include "git/base/git_test_repo.hpp"
#include "platform/process.hpp"
#include "support/scoped_env.hpp"
#include "support/wait.hpp"

namespace vessarin::scm {
namespace {

using namespace vessarin::git::testing;
using vessarin::testing::read_text;
using vessarin::testing::ScopedEnv;
using vessarin::testing::wait_until;

// Commits made by the code under test (a rebase) need an identity.
class GitIdentity {
 public:
  // Git takes these four variables before any configured user, so a commit or rebase works
  // although the tests' configuration names nobody. They are needed for as long as git runs, so
  // the fixtures hold this object as a member.
  GitIdentity()
      : an_("GIT_AUTHOR_NAME", "Test"),
        ae_("GIT_AUTHOR_EMAIL", "test@example.invalid"),
        cn_("GIT_COMMITTER_NAME", "Test"),
        ce_("GIT_COMMITTER_EMAIL", "test@example.invalid") {}

 private:
  ScopedEnv an_, ae_, cn_, ce_;
};

// For the one sync that cannot finish. It has to leave the fake ssh time to start and write down
// both its process ids, or the count of two in that test would fail.
constexpr std::chrono::milliseconds kShortLimit{1'500};

// Keeps the newline that rev-parse prints, so compare the result only with other raw git output.
std::string head_of(const stdfs::path& repo) { return git_ok(repo, {"rev-parse", "HEAD"}); }

class RepoOps : public RepoTest {
 protected:
  // The base class has to run first, as it prepares the repository. The commit then gives HEAD
  // something to point to, which creating branches in these tests needs.
  void SetUp() override {
    RepoTest::SetUp();
    commit_file(repo, "a.txt", "one\n", "first");
  }
  GitIdentity identity;
};

// The outside folder lies beside the repository and is reached in three ways: through a link,
// through ".." and by its absolute path. Its file must outlive them all.
TEST_F(RepoOps, DeletesAnUntrackedFolderAndALinkButNothingOutsideTheTop) {
  const stdfs::path outside = tmp.path() / "outside";
  write_text(outside / "f", "keep\n");
  write_text(repo / "dir" / "x.txt", "x\n");
  write_text(repo / "dir" / "deep" / "y.txt", "y\n");
  stdfs::create_directory_symlink(outside, repo / "link");
  stdfs::create_symlink(outside / "f", repo / "to_f");
  write_text(repo / "plain.txt", "p\n");

  // Git's status lists an untracked folder with a trailing slash, so that form has to work and
  // take the nested folder with it.
  EXPECT_TRUE(delete_untracked_path(repo, "dir/"));
  EXPECT_FALSE(stdfs::exists(repo / "dir"));
  // The folder on the way leads out: nothing is deleted there.
  EXPECT_FALSE(delete_untracked_path(repo, "link/f"));
  EXPECT_EQ(read_text(outside / "f"), "keep\n");
  EXPECT_FALSE(delete_untracked_path(repo, "../outside/f"));
  // Joining an absolute path to the top with std::filesystem drops the top, so this would name the
  // outside file directly.
  EXPECT_FALSE(delete_untracked_path(repo, (outside / "f").string()));
  EXPECT_TRUE(stdfs::exists(outside / "f"));
  // A link goes as a link, whatever it points to.
  EXPECT_TRUE(delete_untracked_path(repo, "to_f"));
  // is_symlink looks at the link itself, whereas exists would follow it and could not tell a
  // deleted link from a dangling one.
  EXPECT_FALSE(stdfs::is_symlink(repo / "to_f"));
  EXPECT_TRUE(delete_untracked_path(repo, "link"));
  EXPECT_FALSE(stdfs::is_symlink(repo / "link"));
  // The link to the folder is gone but the folder's content is not: the removal must not descend
  // through the link.
  EXPECT_EQ(read_text(outside / "f"), "keep\n");
  EXPECT_TRUE(delete_untracked_path(repo, "plain.txt"));
  EXPECT_FALSE(stdfs::exists(repo / "plain.txt"));
  EXPECT_FALSE(delete_untracked_path(repo, "missing.txt"));
  EXPECT_TRUE(stdfs::exists(repo / "a.txt"));
}

// With no branch of that name, a plain git checkout takes "notes" as a path and restores the file,
// throwing the edit away. The switch has to fail instead.
TEST_F(RepoOps, ASwitchToADeletedBranchNamedLikeAChangedFileFailsAndKeepsTheChange) {
  commit_file(repo, "notes", "v1\n", "notes");
  git_ok(repo, {"branch", "notes"});
  git_ok(repo, {"branch", "-D", "notes"});
  write_text(repo / "notes", "operator's edit\n");
  const Status switched = switch_branch(repo, "notes");
  EXPECT_FALSE(switched.ok());
  EXPECT_EQ(read_text(repo / "notes"), "operator's edit\n");

  // Made at the current commit, so the two branches hold the same "notes" and the uncommitted edit
  // can stay through the switch.
  git_ok(repo, {"branch", "topic"});
  ASSERT_TRUE(switch_branch(repo, "topic").ok()) << switch_branch(repo, "topic").error().message;
  EXPECT_EQ(git_ok(repo, {"rev-parse", "--abbrev-ref", "HEAD"}), "topic\n");
  EXPECT_EQ(read_text(repo / "notes"), "operator's edit\n");
}

TEST_F(RepoOps, BranchNamesThatAreBlankOptionLikeOrRefusedByGit) {
  // The name is trimmed first, so blanks alone count as empty.
  EXPECT_EQ(create_branch(repo, "   ").error().message, "Branch name is empty.");
  // A leading dash is refused as invalid input, since git would read the name as an option: -f
  // forces a checkout, and --orphan starts a branch without history.
  EXPECT_EQ(create_branch(repo, "-f").error().kind, ErrorKind::InvalidInput);
  EXPECT_EQ(switch_branch(repo, "--orphan").error().kind, ErrorKind::InvalidInput);
  // These two pass the checks for blank and dash, and fail git's rules for names: no spaces and no
  // double dots.
  for (const char* bad : {"has space", "a..b"}) {
    const Status made = create_branch(repo, bad);
    ASSERT_FALSE(made.ok()) << bad;
    EXPECT_NE(made.error().message.find("not a valid branch name"), std::string::npos) << made.error().message;
  }
  ASSERT_TRUE(create_branch(repo, "  fix-1  ").ok());
  // Creating a branch also switches to it, under the trimmed name.
  EXPECT_EQ(git_ok(repo, {"rev-parse", "--abbrev-ref", "HEAD"}), "fix-1\n");
  const auto names = list_branches(repo);
  ASSERT_TRUE(names.ok()) << names.error().message;
  EXPECT_EQ(*names, (std::vector<std::string>{"fix-1", "main"}));
}

// The folder around the repository is not one itself, so the listing must give an error and not an
// empty list.
TEST_F(RepoOps, BranchListOutsideARepositoryIsGitsError) {
  const auto names = list_branches(tmp.path());
  ASSERT_FALSE(names.ok());
  EXPECT_NE(names.error().message.find("not a git repository"), std::string::npos) << names.error().message;
}

TEST_F(RepoOps, StagingWhileAnotherHoldsTheIndexLockIsRetriedThenReported) {
  write_text(repo / "a.txt", "two\n");
  // Git guards the index by creating this file, and gives up when it already exists. An empty file
  // is enough, as its presence is the lock.
  write_text(repo / ".git" / "index.lock", "");
  const Status staged = git::git_stage_paths(repo, {"a.txt"});
  ASSERT_FALSE(staged.ok());
  EXPECT_NE(staged.error().message.find("index.lock"), std::string::npos) << staged.error().message;
  stdfs::remove(repo / ".git" / "index.lock");
  // The same call works once the lock is gone, so the earlier failure left nothing behind that
  // blocks staging.
  EXPECT_TRUE(git::git_stage_paths(repo, {"a.txt"}).ok());
}

// The ssh form of a GitHub address turns into a web page address without ".git". Another host
// gives none, even though its address has the same form.
TEST_F(RepoOps, RemoteWebUrlOfOriginAndNoneWithoutOne) {
  EXPECT_EQ(remote_web_url(repo), std::nullopt);
  git_ok(repo, {"remote", "add", "origin", "git@github.com:acme/tool.git"});
  EXPECT_EQ(remote_web_url(repo), "https://github.com/acme/tool");
  git_ok(repo, {"remote", "set-url", "origin", "git@example.org:acme/tool.git"});
  EXPECT_EQ(remote_web_url(repo), std::nullopt);
}

// Clone a plays the other person and pushes to the shared origin; clone b is the one synced. What
// a test does in each before the sync decides whether b is behind, ahead or diverged.
class SyncOps : public ::testing::Test {
 protected:
  // The user's own git settings, such as how a pull merges, could change these outcomes, so they
  // are shut out before the repositories are made. That is why remote is an optional, filled last.
  void SetUp() override {
    REQUIRE_PEER("git");
    isolate_git_config();
    remote.emplace();
  }
  // Runs a sync of clone b and keeps the phases it reported.
  std::optional<std::string> sync(bool pull_then_push, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    // A test may sync twice, and each check is about the latest run.
    phases.clear();
    return run_sync(remote->b, pull_then_push, limit, [this](std::uint8_t p) { phases.push_back(p); });
  }
  stdfs::path origin() const { return remote->origin; }
  GitIdentity identity;
  std::optional<RemoteAndClones> remote;
  std::vector<std::uint8_t> phases;
};

TEST_F(SyncOps, BehindFastForwardsThenPushes) {
  commit_file(remote->a, "from_a.txt", "a\n", "a1");
  git_ok(remote->a, {"push", "-q"});
  EXPECT_EQ(sync(true), std::nullopt);
  // The push phase is reported even though b has no commit of its own to send.
  EXPECT_EQ(phases, (std::vector<std::uint8_t>{kSyncPulling, kSyncPushing}));
  EXPECT_TRUE(stdfs::exists(remote->b / "from_a.txt"));
}

// The two sides touch different files, so b's commits can be replayed without a conflict.
TEST_F(SyncOps, ACleanDivergenceIsRebasedAndPushed) {
  commit_file(remote->a, "from_a.txt", "a\n", "a1");
  git_ok(remote->a, {"push", "-q"});
  commit_file(remote->b, "from_b1.txt", "b\n", "b1");
  commit_file(remote->b, "from_b2.txt", "b\n", "b2");
  EXPECT_EQ(sync(true), std::nullopt);
  EXPECT_EQ(phases, (std::vector<std::uint8_t>{kSyncPulling, kSyncPushing}));
  // One shared commit, one from a and two from b make 4 in a straight line; a merge would have
  // added a fifth.
  EXPECT_EQ(git_ok(origin(), {"rev-list", "--count", "main"}), "4\n");
  EXPECT_EQ(head_of(origin()), head_of(remote->b));
}

TEST_F(SyncOps, ADivergenceWithLocalChangesIsExplainedAndNotRebased) {
  commit_file(remote->a, "from_a.txt", "a\n", "a1");
  git_ok(remote->a, {"push", "-q"});
  commit_file(remote->b, "from_b.txt", "b\n", "b1");
  // This uncommitted edit is what rules out the rebase: the same divergence with a clean tree is
  // rebased in the test above.
  write_text(remote->b / "shared.txt", "local edit\n");
  const std::string before = head_of(remote->b);
  const auto error = sync(true);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("Can't sync \u2014 this branch and the remote have diverged.")) << *error;
  // No push phase follows: a failed pull ends the sync, and b's head and edit stay as they were.
  EXPECT_EQ(phases, (std::vector<std::uint8_t>{kSyncPulling}));
  EXPECT_EQ(head_of(remote->b), before);
  EXPECT_EQ(read_text(remote->b / "shared.txt"), "local edit\n");
}

TEST_F(SyncOps, ARebaseConflictIsAbortedAndReported) {
  commit_file(remote->a, "shared.txt", "from a\n", "a1");
  git_ok(remote->a, {"push", "-q"});
  commit_file(remote->b, "shared.txt", "from b\n", "b1");
  const std::string before = head_of(remote->b);
  const auto error = sync(true);
  ASSERT_TRUE(error);
  // Leaves out the first letter so that both "Conflict" and "conflict" match.
  EXPECT_NE(error->find("onflict"), std::string::npos) << *error;
  // Git keeps a rebase in progress in one of these two folders, depending on how it replays the
  // commits. Both must be absent, or the user would be left in the middle of a rebase.
  EXPECT_FALSE(stdfs::exists(remote->b / ".git" / "rebase-merge"));
  EXPECT_FALSE(stdfs::exists(remote->b / ".git" / "rebase-apply"));
  EXPECT_EQ(head_of(remote->b), before);
  EXPECT_EQ(phases, (std::vector<std::uint8_t>{kSyncPulling}));
}

TEST_F(SyncOps, PublishingPushesANewBranchAndRefusesADetachedHead) {
  // The new branch has no upstream yet, so publishing has to name the remote branch itself.
  git_ok(remote->b, {"checkout", "-q", "-b", "topic"});
  commit_file(remote->b, "t.txt", "t\n", "t1");
  EXPECT_EQ(sync(false), std::nullopt);
  EXPECT_EQ(phases, (std::vector<std::uint8_t>{kSyncPublishing}));
  EXPECT_EQ(git_ok(origin(), {"rev-parse", "topic"}), head_of(remote->b));

  // A detached HEAD has no branch name to publish under.
  git_ok(remote->b, {"checkout", "-q", "--detach"});
  EXPECT_EQ(sync(false), std::string("Detached HEAD; cannot publish."));
}

TEST_F(SyncOps, AnSshOriginThatNeverAnswersEndsAtTheLimitWithNothingLeft) {
  const stdfs::path pids = remote->tmp.path() / "pids";
  const stdfs::path ssh = remote->tmp.path() / "ssh";
  {
    // The inner block closes the script before git runs it; its text could otherwise still sit in
    // the buffer, and Linux refuses to execute a file that is open for writing.
    std::ofstream out(ssh);
    // The script notes its own id and that of a background sleep, then waits. Ending the script
    // alone would leave the sleep running, so the limit has to end the whole family of processes.
    out << "#!/bin/bash\necho $$ >> '" << pids.string() << "'\nsleep 100000 &\necho $! >> '" << pids.string()
        << "'\nwait\n";
  }
  ::chmod(ssh.c_str(), 0755);
  ScopedEnv command("GIT_SSH_COMMAND", ssh.string());
  // Naming the variant spares git a trial run of the command to find out which options it takes;
  // such a run would hang too and write further ids.
  ScopedEnv variant("GIT_SSH_VARIANT", "simple");
  git_ok(remote->b, {"remote", "set-url", "origin", "ssh://git@example.invalid/o/r.git"});
  const auto error = sync(true, kShortLimit);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("stopped after"), std::string::npos) << *error;
  EXPECT_EQ(phases, (std::vector<std::uint8_t>{kSyncPulling}));
  std::ifstream in(pids);
  std::vector<int> started;
  for (int pid = 0; in >> pid;) started.push_back(pid);
  // Two ids mean the script ran once and got as far as starting its child, so the check below
  // covers both.
  ASSERT_EQ(started.size(), 2u);
  for (int pid : started) {
    // A killed process may take a moment to disappear, so each is polled for instead of checked
    // once.
    EXPECT_TRUE(wait_until([pid] { return !platform::process_alive(pid); })) << "process " << pid << " outlived the pull";
  }
}

}  // namespace
}  // namespace vessarin::scm
