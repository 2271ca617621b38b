// The workspace file list on real folder trees.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"
#include "workspace/workspace_file_list.hpp"

namespace vessarin::workspace {
namespace {

namespace fs = std::filesystem;

// Builds real trees out of one-byte files, making parent folders as needed, and compares what
// list_workspace_files returns with the exact paths expected. Results are relative to the root,
// use '/' between names and come back in byte order. The tests cover which names and links are
// left out, which files survive the limit, and how unreadable or missing folders are passed over.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << "x";
}

TEST(WorkspaceFileList, SkipsHeavyFoldersDotNamesAndLinks) {
  const testing::TempDir dir("vessarin-file-list");
  const fs::path& root = dir.path();
  touch(root / "src" / "main.rs");
  touch(root / "src" / "node_modules" / "dep.js");
  touch(root / "node_modules" / "top.js");
  touch(root / "lib" / "deep" / "node_modules" / "x" / "y.js");
  touch(root / "build");  // a file named like a skipped folder
  touch(root / ".github" / "x");
  touch(root / ".cargo" / "y");
  touch(root / ".env");
  touch(root / ".idea" / "z");
  touch(root / ".git" / "HEAD");
  touch(root / "target" / "debug" / "app");
  touch(root / "outside" / "o.txt");
  // The target is listed under its own name, so the absence of linked/o.txt shows that folder
  // links are not followed.
  fs::create_directory_symlink(root / "outside", root / "linked");
  fs::create_symlink(root / "src" / "main.rs", root / "main_link.rs");
  // Four of the twelve files remain. A leading dot alone does not hide a folder: .cargo and
  // .github stay, .idea and .git go.
  const std::vector<std::string> expected = {".cargo/y", ".github/x", "outside/o.txt", "src/main.rs"};
  EXPECT_EQ(list_workspace_files(root), expected);
}

TEST(WorkspaceFileList, StopsAtTheLimitInDepthFirstOrderThenSorts) {
  const testing::TempDir dir("vessarin-file-list");
  const fs::path& root = dir.path();
  // 3,000 files: 1,000 in each of "a", "b/c" and "b"; the walk takes a
  // folder's files before its subfolders, so "b"'s own files come before "b/c".
  for (int i = 0; i < 1000; ++i) {
    // Starting at 1000 keeps every number at four digits, so byte order and number order agree.
    const std::string name = "f" + std::to_string(1000 + i);
    touch(root / "a" / name);
    touch(root / "b" / name);
    touch(root / "b" / "c" / name);
  }
  const std::vector<std::string> listed = list_workspace_files(root);
  ASSERT_EQ(listed.size(), kWorkspaceFileLimit);
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  const auto under = [&](const std::string& prefix) {
    return std::count_if(listed.begin(), listed.end(), [&](const std::string& p) {
      // Counts direct children only: a further '/' after the prefix rules a path out, so "b/" does
      // not include "b/c/".
      return p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos;
    });
  };
  EXPECT_EQ(under("a/"), 1000);
  EXPECT_EQ(under("b/"), 1000);
  // The walk takes 1000 from a, then 1000 from b, and the limit leaves 500 for b/c.
  EXPECT_EQ(under("b/c/"), 500);
  EXPECT_EQ(listed.back(), "b/f1999");
  // Sorting puts "b/c/" before "b/f", so b/c fills places 1000 to 1499 although it was walked
  // last.
  EXPECT_EQ(listed[1000], "b/c/f1000");
  EXPECT_EQ(listed[1499], "b/c/f1499");
}

TEST(WorkspaceFileList, AnUnreadableFolderIsSkippedAndNamesAreMadeValid) {
  RUN_AS_UNPRIVILEGED_USER();
  const testing::TempDir dir("vessarin-file-list");
  const fs::path& root = dir.path();
  touch(root / "a.txt");
  touch(root / "locked" / "hidden.txt");
  touch(root / "z" / "after.txt");
  touch(root / std::string("bad\xff.txt"));
  fs::permissions(root / "locked", fs::perms::none);
  std::vector<std::string> listed = list_workspace_files(root);
  // Access is restored before the comparison, so the tree can be removed whatever the outcome.
  fs::permissions(root / "locked", fs::perms::owner_all);
  // The three bytes are U+FFFD in UTF-8, which replaces the invalid 0xff. z/after.txt shows that
  // the walk goes on past the locked folder.
  const std::vector<std::string> expected = {"a.txt", "bad\xef\xbf\xbd.txt", "z/after.txt"};
  EXPECT_EQ(listed, expected);
}

TEST(WorkspaceFileList, AMissingFolderListsNothing) {
  const testing::TempDir dir("vessarin-file-list");
  EXPECT_TRUE(list_workspace_files(dir.path() / "gone").empty());
}

}  // namespace
}  // namespace vessarin::workspace
