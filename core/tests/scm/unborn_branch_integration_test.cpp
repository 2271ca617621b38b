// A repository without commits, read by every job the source-control panel
// starts on opening it and on its first commit, against real git: the status,
// the history, the branch list, the remote address, unstaging and publishing
// each answer with the branch's state instead of git's "no commits yet"
// failure, and the first commit turns it into an ordinary branch. Damaged
// repositories (a commit object deleted, a `.git` file pointing nowhere)
// still fail with git's own text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git/base/commands.hpp"
#include "git/base/git_test_repo.hpp"
#include "git/base/history.hpp"
#include "git/base/status.hpp"
#include "git/base/sync.hpp"
#include "git/worktree/git_helpers.hpp"
#include "scm/repo_ops.hpp"
#include "support/scoped_env.hpp"
#include "util/text.hpp"

namespace vessarin::scm {
namespace {

using namespace vessarin::git::testing;
using vessarin::testing::ScopedEnv;

constexpr std::chrono::milliseconds kLimit{10'000};

std::vector<std::string> paths_of(const std::vector<git::GitFileChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(c.path);
  return out;
}

class UnbornBranch : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    isolate_git_config();
  }
  // `git init` (with `-b branch` when given) and one file, nothing committed.
  stdfs::path fresh(const std::string& name, const std::string& branch = "") {
    const stdfs::path repo = tmp.path() / name;
    std::vector<std::string> args = {"init", "-q"};
    if (!branch.empty()) args.insert(args.end(), {"-b", branch});
    args.push_back(repo.string());
    git_ok(tmp.path(), args);
    write_text(repo / "a.txt", "one\n");
    return repo;
  }
  TempDir tmp;
};

TEST_F(UnbornBranch, EveryReadingJobAnswersWithTheBranchState) {
  struct Case {
    const char* what;
    std::string branch_flag;  // given to `init -b`, or git's default
    std::string expected;
    bool from_inside;  // the workspace is a folder inside the repository
  };
  const std::vector<Case> cases = {
      {"default branch", "", "main", false},
      {"init -b trunk", "trunk", "trunk", false},
      {"a folder inside it", "", "main", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const stdfs::path repo = fresh(std::string("r-") + std::to_string(&c - cases.data()), c.branch_flag);
    stdfs::path workspace = repo;
    if (c.from_inside) {
      workspace = repo / "sub";
      write_text(workspace / "inner.txt", "in\n");
    }

    EXPECT_TRUE(git::head_is_unborn(workspace));

    const git::GitStatusSnapshot snap = git::read_git_status(workspace);
    EXPECT_TRUE(snap.is_repo);
    EXPECT_FALSE(snap.error) << *snap.error;
    EXPECT_TRUE(snap.unborn);
    EXPECT_EQ(snap.branch, c.expected);
    EXPECT_FALSE(snap.upstream);
    EXPECT_EQ(snap.ahead, 0u);
    EXPECT_EQ(snap.behind, 0u);
    EXPECT_EQ(snap.has_remote, false);
    ASSERT_FALSE(snap.untracked.empty());
    EXPECT_EQ(snap.untracked.front().path, "a.txt");

    const git::HistoryResult history = git::history_job(workspace);
    EXPECT_TRUE(history.ok) << history.error;
    EXPECT_TRUE(history.error.empty());
    EXPECT_TRUE(history.commits.empty());

    const Result<std::vector<std::string>> branches = list_branches(workspace);
    ASSERT_TRUE(branches.ok()) << branches.error().message;
    EXPECT_EQ(*branches, std::vector<std::string>{c.expected});

    EXPECT_FALSE(remote_web_url(workspace));
  }
}

TEST_F(UnbornBranch, StagingAndUnstagingWorkBeforeTheFirstCommit) {
  const stdfs::path repo = fresh("repo");
  write_text(repo / "b.txt", "two\n");
  ASSERT_TRUE(git::git_stage_paths(repo, {"a.txt", "b.txt"}).ok());
  git::GitStatusSnapshot snap = git::read_git_status(repo);
  EXPECT_EQ(paths_of(snap.staged), (std::vector<std::string>{"a.txt", "b.txt"}));

  const Status unstaged = git::worktree::git_unstage_paths(repo, {"a.txt"});
  ASSERT_TRUE(unstaged.ok()) << unstaged.error().message;
  snap = git::read_git_status(repo);
  EXPECT_EQ(paths_of(snap.staged), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(paths_of(snap.untracked), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(vessarin::testing::read_text(repo / "a.txt"), "one\n");  // still on disk
}

TEST_F(UnbornBranch, TheFirstCommitMakesAnOrdinaryBranch) {
  const stdfs::path repo = fresh("repo", "trunk");
  ScopedEnv an("GIT_AUTHOR_NAME", "Test"), ae("GIT_AUTHOR_EMAIL", "test@example.invalid"),
      cn("GIT_COMMITTER_NAME", "Test"), ce("GIT_COMMITTER_EMAIL", "test@example.invalid");
  ASSERT_TRUE(stage_all(repo).ok());
  const Status committed = git::worktree::git_commit_with_message(repo, "first");
  ASSERT_TRUE(committed.ok()) << committed.error().message;

  EXPECT_FALSE(git::head_is_unborn(repo));
  const git::GitStatusSnapshot snap = git::read_git_status(repo);
  EXPECT_TRUE(snap.is_repo);
  EXPECT_FALSE(snap.unborn);
  EXPECT_FALSE(snap.has_remote);  // only asked while there is no commit
  EXPECT_EQ(snap.branch, "trunk");
  const git::HistoryResult history = git::history_job(repo);
  ASSERT_TRUE(history.ok) << history.error;
  ASSERT_EQ(history.commits.size(), 1u);
  EXPECT_EQ(history.commits[0].subject, "first");
  EXPECT_TRUE(history.commits[0].parents.empty());
  const Result<std::vector<std::string>> branches = list_branches(repo);
  ASSERT_TRUE(branches.ok());
  EXPECT_EQ(*branches, std::vector<std::string>{"trunk"});
}

TEST_F(UnbornBranch, AnOrphanBranchAmongOthersIsListedInItsPlace) {
  const stdfs::path repo = fresh("repo");
  commit_file(repo, "a.txt", "one\n", "first");
  git_ok(repo, {"branch", "zeta"});
  git_ok(repo, {"checkout", "-q", "--orphan", "docs"});
  EXPECT_TRUE(git::head_is_unborn(repo));
  const Result<std::vector<std::string>> branches = list_branches(repo);
  ASSERT_TRUE(branches.ok());
  EXPECT_EQ(*branches, (std::vector<std::string>{"docs", "main", "zeta"}));
  const git::HistoryResult history = git::history_job(repo);
  EXPECT_TRUE(history.ok) << history.error;
  EXPECT_TRUE(history.commits.empty());
}

TEST_F(UnbornBranch, ARemoteIsSeenAndPublishingReportsGitsOwnRefusal) {
  const stdfs::path origin = tmp.path() / "origin.git";
  git_ok(tmp.path(), {"init", "-q", "--bare", origin.string()});
  const stdfs::path repo = fresh("repo");
  git_ok(repo, {"remote", "add", "origin", origin.string()});
  const git::GitStatusSnapshot snap = git::read_git_status(repo);
  EXPECT_TRUE(snap.unborn);
  EXPECT_EQ(snap.has_remote, true);
  EXPECT_FALSE(remote_web_url(repo));  // not a GitHub address
  // Nothing to push yet: git says so, and it is not taken for a detached HEAD.
  const std::optional<std::string> error = run_sync(repo, /*sync=*/false, kLimit, [](std::uint8_t) {});
  ASSERT_TRUE(error);
  EXPECT_NE(*error, std::string(git::kDetachedHeadCannotPublish));
  EXPECT_NE(error->find("main"), std::string::npos) << *error;
}

TEST_F(UnbornBranch, ADetachedHeadStillCannotPublish) {
  const stdfs::path repo = fresh("repo");
  commit_file(repo, "a.txt", "one\n", "first");
  git_ok(repo, {"checkout", "-q", "--detach"});
  EXPECT_FALSE(git::head_is_unborn(repo));
  const std::optional<std::string> error = run_sync(repo, /*sync=*/false, kLimit, [](std::uint8_t) {});
  EXPECT_EQ(error, std::string(git::kDetachedHeadCannotPublish));
}

TEST_F(UnbornBranch, DamagedRepositoriesStillFail) {
  // The only commit's object deleted: the branch has a reference, so it is
  // not new, and every read fails with git's text.
  const stdfs::path lost = fresh("lost");
  commit_file(lost, "a.txt", "one\n", "first");
  const std::string hash(text::trim(git_ok(lost, {"rev-parse", "HEAD"})));
  stdfs::remove(lost / ".git" / "objects" / hash.substr(0, 2) / hash.substr(2));

  // A `.git` file that points to a folder that is not there.
  const stdfs::path dangling = tmp.path() / "dangling";
  write_text(dangling / ".git", "gitdir: " + (tmp.path() / "gone").string() + "\n");
  write_text(dangling / "a.txt", "one\n");

  for (const stdfs::path& repo : {lost, dangling}) {
    SCOPED_TRACE(repo.filename().string());
    EXPECT_FALSE(git::head_is_unborn(repo));
    const git::GitStatusSnapshot snap = git::read_git_status(repo);
    EXPECT_FALSE(snap.is_repo);
    ASSERT_TRUE(snap.error);
    EXPECT_FALSE(snap.error->empty());
    EXPECT_FALSE(snap.unborn);
    const git::HistoryResult history = git::history_job(repo);
    EXPECT_FALSE(history.ok);
    EXPECT_FALSE(history.error.empty());
  }
}

}  // namespace
}  // namespace vessarin::scm
