// The entries of git folders outside a workspace that its watcher counts:
// what each path is, what is watched, and a batch's references flag.
#include "git/base/git_folders.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vessarin::git {
namespace {

WatchBatch outside_batch(std::vector<stdfs::path> paths) {
  WatchBatch b;
  for (auto& p : paths) b.events.push_back(WatchEvent{{std::move(p)}});
  return b;
}

TEST(OutsideGitFolders, EachEntryOfALinkedWorktreesFoldersIsClassified) {
  const OutsideGitFolders linked{stdfs::path("/main/.git/worktrees/wt"), stdfs::path("/main/.git")};
  struct Case {
    const char* path;
    OutsideGitChange expected;
  };
  const Case cases[] = {
      {"/main/.git/worktrees/wt/HEAD", OutsideGitChange::Metadata},
      {"/main/.git/worktrees/wt/index", OutsideGitChange::Relevant},
      {"/main/.git/worktrees/wt/index.lock", OutsideGitChange::Ignored},
      {"/main/.git/worktrees/wt/ORIG_HEAD", OutsideGitChange::Ignored},
      {"/main/.git/refs/heads/feature", OutsideGitChange::Metadata},
      {"/main/.git/refs", OutsideGitChange::Metadata},
      {"/main/.git/packed-refs", OutsideGitChange::Metadata},
      {"/main/.git/HEAD", OutsideGitChange::Metadata},
      {"/main/.git/objects", OutsideGitChange::Ignored},
      {"/main/.git/index", OutsideGitChange::Ignored},  // the main worktree's index
      {"/main/.git/logs/HEAD", OutsideGitChange::Ignored},
      {"/main/src/a.txt", OutsideGitChange::NotOutside},
      {"/ws/src/a.txt", OutsideGitChange::NotOutside},
  };
  for (const Case& c : cases) EXPECT_EQ(linked.classify(c.path), c.expected) << c.path;

  const OutsideGitFolders none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.classify("/main/.git/HEAD"), OutsideGitChange::NotOutside);
}

TEST(OutsideGitFolders, TheTwoFoldersAreWatchedAloneAndTheRefsAsATree) {
  const OutsideGitFolders linked{stdfs::path("/main/.git/worktrees/wt"), stdfs::path("/main/.git")};
  const ExtraWatches extra = linked.watches();
  EXPECT_EQ(extra.folders, (std::vector<stdfs::path>{"/main/.git/worktrees/wt", "/main/.git"}));
  EXPECT_EQ(extra.trees, (std::vector<stdfs::path>{"/main/.git/refs"}));
  // A workspace inside its repository: one git folder, watched once.
  const OutsideGitFolders sub{stdfs::path("/repo/.git"), stdfs::path("/repo/.git")};
  EXPECT_EQ(sub.watches().folders, (std::vector<stdfs::path>{"/repo/.git"}));
  EXPECT_EQ(sub.classify("/repo/.git/index"), OutsideGitChange::Relevant);
  EXPECT_EQ(sub.classify("/repo/.git/refs/heads/main"), OutsideGitChange::Metadata);
  EXPECT_TRUE(OutsideGitFolders{}.watches().folders.empty());
}

TEST(OutsideGitFolders, ABatchCountsOutsideEntriesByTheirKind) {
  const OutsideGitFolders sub{stdfs::path("/repo/.git"), stdfs::path("/repo/.git")};
  std::vector<bool> calls;
  std::ostringstream trace;
  auto consumer = [&](bool git_meta) { calls.push_back(git_meta); };
  // Only noise of the outside folder: nothing.
  handle_watch_batch("/repo/sub", sub, true, outside_batch({"/repo/.git/index.lock", "/repo/.git/COMMIT_EDITMSG"}),
                     consumer, trace);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(trace.str(), "");
  // The index: a status change, no reference moved.
  handle_watch_batch("/repo/sub", sub, false, outside_batch({"/repo/.git/index"}), consumer, trace);
  // A commit moves the branch.
  handle_watch_batch("/repo/sub", sub, true,
                     outside_batch({"/repo/sub/f.txt", "/repo/.git/index", "/repo/.git/refs/heads/main"}), consumer,
                     trace);
  // The workspace's own rules still hold for its paths.
  handle_watch_batch("/repo/sub", sub, false, outside_batch({"/repo/sub/node_modules/x"}), consumer, trace);
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));
  EXPECT_EQ(trace.str(),
            "[idle-trace] git watcher relevant events=3 paths=[f.txt, /repo/.git/index, /repo/.git/refs/heads/main]\n");
}

}  // namespace
}  // namespace vessarin::git
