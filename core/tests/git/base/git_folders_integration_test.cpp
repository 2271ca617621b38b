// The git folders outside a workspace, found with real git: none for a
// repository's top, its own `.git` for a folder inside it, both folders of a
// linked worktree; and a commit made elsewhere reaches the watcher of a
// folder inside the repository as a moved reference.
#include "git/base/git_folders.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include "git_test_repo.hpp"
#include "support/peers.hpp"

namespace vessarin::git {
namespace {

using namespace vessarin::git::testing;
using namespace std::chrono_literals;

class GitFolders : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    commit_file(repo, "sub/f.txt", "one\n", "first");
    commit_file(repo, "other/g.txt", "two\n", "second");
  }
  stdfs::path real(const stdfs::path& p) const { return stdfs::weakly_canonical(p); }
};

TEST_F(GitFolders, TheTopOfARepositoryHasNoneOutside) {
  EXPECT_TRUE(outside_git_folders(repo).empty());
  EXPECT_TRUE(outside_git_folders(tmp.path()).empty()) << "no repository";
  EXPECT_TRUE(outside_git_folders(tmp.path() / "absent").empty());
}

TEST_F(GitFolders, AFolderInsideItsRepositoryWatchesTheRepositorysGitFolder) {
  const OutsideGitFolders found = outside_git_folders(repo / "sub");
  ASSERT_TRUE(found.git_dir && found.common_dir);
  EXPECT_EQ(*found.git_dir, real(repo / ".git"));
  EXPECT_EQ(*found.common_dir, real(repo / ".git"));
}

TEST_F(GitFolders, ALinkedWorktreeWatchesItsOwnFolderAndTheSharedOne) {
  const stdfs::path linked = tmp.path() / "linked";
  git_ok(repo, {"worktree", "add", "-q", "-b", "side", linked.string()});
  ASSERT_TRUE(stdfs::is_regular_file(linked / ".git"));
  const OutsideGitFolders found = outside_git_folders(linked);
  ASSERT_TRUE(found.git_dir && found.common_dir);
  EXPECT_EQ(*found.git_dir, real(repo / ".git" / "worktrees" / "linked"));
  EXPECT_EQ(*found.common_dir, real(repo / ".git"));
}

TEST_F(GitFolders, ACommitMadeAtTheTopMovesAReferenceForTheSubfoldersWatcher) {
  const stdfs::path ws = repo / "sub";
  const OutsideGitFolders outside = outside_git_folders(ws);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<bool> seen;
  auto w = DebouncedWatcher::start(
      ws,
      [&](const WatchBatch& batch) {
        std::ostringstream trace;
        handle_watch_batch(ws, outside, false, batch, [&](bool git_meta) {
          std::lock_guard lock(mu);
          seen.push_back(git_meta);
          cv.notify_all();
        }, trace);
      },
      DebounceTiming{}, outside.watches());
  ASSERT_TRUE(w.ok()) << w.error().message;
  // Nothing inside the workspace changes: only its git folder tells.
  write_text(repo / "other" / "g.txt", "changed\n");
  git_ok(repo, {"commit", "-q", "-am", "outside"});
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, 60s, [&] {
    return std::find(seen.begin(), seen.end(), true) != seen.end();
  }));
}

}  // namespace
}  // namespace vessarin::git
