/*
 * Runs the folder walk over a real tree holding a real repository and checks which folders are
 * watched and which changes are then seen. The fixture builds the tree before each test, and
 * watch_directory_tree passes the folders it finds to a DirectoryWatcher. Two watchers defined
 * here only record folders, one of them up to a limit, while InotifyWatcher receives real events
 * from the kernel.
 */
#include "git/base/workspace_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "git_test_repo.hpp"
#include "support/peers.hpp"
#include "util/fs.hpp"

namespace vessarin::git {
namespace {

using namespace vessarin::git::testing;

// Accepts every folder and keeps it in a set, so the result of a walk can be compared without
// regard to the order of visits.
class RecordingWatcher final : public DirectoryWatcher {
 public:
  Status watch_folder(const stdfs::path& folder) override {
    folders.insert(folder);
    return {};
  }
  std::set<stdfs::path> folders;
};

class WorkspaceWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    isolate_git_config();
    for (const char* dir : {"src/core", "src/ui/widgets", "docs", "web/node_modules/pkg/lib", ".vessarin/sessions",
                            ".halvicor", "target/debug", "src/core/bin"}) {
      stdfs::create_directories(root / dir);
    }
    git_ok(root, {"init", "-q"});
    // The link's target lies outside the root and has a folder of its own, so a walk that followed
    // links would show up as paths starting with linked.
    stdfs::create_directories(tmp.path() / "elsewhere" / "deep");
    stdfs::create_directory_symlink(tmp.path() / "elsewhere", root / "linked");
  }
  // Must stay above root, whose initialiser calls tmp.path(): members are initialised in the order
  // they are declared.
  TempDir tmp;
  stdfs::path root = tmp.path() / "ws";
};

TEST_F(WorkspaceWatch, EveryFolderButIgnoredOnesAndLinksIsWatched) {
  RecordingWatcher watcher;
  watch_directory_tree(watcher, root, root);
  // Paths relative to the root do not depend on the temporary folder's name; the root itself
  // becomes a single dot.
  std::set<std::string> rel;
  for (const auto& f : watcher.folders) rel.insert(f.lexically_relative(root).string());
  for (const char* expected : {".", "src", "src/core", "src/ui", "src/ui/widgets", "docs", "web", ".git", ".git/refs",
                               ".git/refs/heads"}) {
    EXPECT_TRUE(rel.contains(expected)) << expected;
  }
  for (const auto& r : rel) {
    EXPECT_FALSE(r.starts_with(".vessarin") || r.starts_with(".halvicor") || r.find("node_modules") != std::string::npos ||
                 r.starts_with("target") || r.ends_with("/bin") || r.starts_with(".git/objects") || r.starts_with("linked"))
        << r;
  }
}

TEST_F(WorkspaceWatch, InotifySeesChangesInNestedFoldersAndRefMoves) {
  auto created = InotifyWatcher::create();
  ASSERT_TRUE(created.ok()) << created.error().message;
  // One star unwraps the result and the other the pointer inside it. The watcher still belongs to
  // created, which has to outlive this reference.
  InotifyWatcher& watcher = **created;
  watch_directory_tree(watcher, root, root);
  EXPECT_GT(watcher.watch_count(), 5u);

  write_text(root / "src/ui/widgets/button.cpp", "int x;\n");
  auto changes = watcher.read_changes(std::chrono::milliseconds(2000));
  // Creating, writing and closing a file can each raise an event, so the path may appear more than
  // once.
  EXPECT_TRUE(std::count(changes.begin(), changes.end(), root / "src/ui/widgets/button.cpp") > 0);
  EXPECT_TRUE(std::none_of(changes.begin(), changes.end(), [&](const auto& p) { return is_git_metadata_change(root, p); }));

  // An ignored folder gets no watch: writing there is not seen.
  write_text(root / "web/node_modules/pkg/lib/index.js", "x\n");
  changes = watcher.read_changes(std::chrono::milliseconds(200));
  EXPECT_TRUE(std::none_of(changes.begin(), changes.end(),
                           [](const auto& p) { return p.string().find("node_modules/pkg") != std::string::npos; }));

  // A commit moves a reference: among its changes is git metadata.
  commit_file(root, "docs/readme.md", "hi\n", "first");
  changes = watcher.read_changes(std::chrono::milliseconds(2000));
  std::vector<stdfs::path> metadata;
  for (const auto& p : changes) {
    if (is_git_metadata_change(root, p)) metadata.push_back(p);
  }
  EXPECT_FALSE(metadata.empty());
}

TEST_F(WorkspaceWatch, FoldersThatCannotBeWatchedAreSkippedSilently) {
  auto created = InotifyWatcher::create();
  ASSERT_TRUE(created.ok());
  // The walk swallows the error for a missing start folder, while watch_folder called directly
  // still returns it.
  watch_directory_tree(**created, root, root / "no-such-folder");
  EXPECT_EQ((*created)->watch_count(), 0u);
  EXPECT_FALSE((*created)->watch_folder(root / "no-such-folder").ok());
}

// A watcher that, like inotify at fs.inotify.max_user_watches, refuses every
// folder after the first `room`.
class LimitedWatcher final : public DirectoryWatcher {
 public:
  explicit LimitedWatcher(std::size_t room) : room_(room) {}
  Status watch_folder(const stdfs::path& folder) override {
    // ENOSPC is what inotify reports at its watch limit, and the walk counts only such refusals in
    // over_limit. The test comes before the insert: with room for 4, the fifth folder finds a size
    // of 4 and is refused unrecorded.
    if (folders.size() >= room_) return fs::os_error(ENOSPC, folder.string());
    folders.insert(folder);
    return {};
  }
  std::set<stdfs::path> folders;

 private:
  std::size_t room_;
};

TEST_F(WorkspaceWatch, AtTheKernelsLimitTheFoldersThatFitAreWatchedAndTheRestCounted) {
  RecordingWatcher all;
  // The unlimited walk supplies the total, so no number of folders has to be fixed here; git init
  // adds its own.
  const WatchTreeReport whole = watch_directory_tree(all, root, root);
  EXPECT_EQ(whole.watched, all.folders.size());
  EXPECT_EQ(whole.over_limit, 0u);

  LimitedWatcher limited(4);
  const WatchTreeReport report = watch_directory_tree(limited, root, root);
  EXPECT_EQ(report.watched, 4u);
  // The walk does not stop at the first refusal. If the whole tree has 30 folders and 4 fit, the
  // other 26 are counted, including those below a refused folder.
  EXPECT_EQ(report.over_limit, whole.watched - 4);
  // A folder that cannot be watched for another reason is not counted.
  auto created = InotifyWatcher::create();
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(watch_directory_tree(**created, root, root / "no-such-folder").over_limit, 0u);
}

}  // namespace
}  // namespace vessarin::git
