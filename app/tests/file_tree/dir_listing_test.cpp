// The tree's folder listings on real temporary folders: the order, what is
// left out, links, unreadable folders read once, odd names.
#include "file_tree/dir_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::app::file_tree {
namespace {

using ::vessarin::testing::TempDir;
using ::vessarin::testing::write_text;

std::vector<std::string> listed_names(DirCache& cache, const stdfs::path& folder) {
  std::vector<std::string> names;
  const DirListing& listing = list_dir_cached(cache, folder);
  if (!listing) return {"<none>"};
  for (const DirEntry& e : *listing) names.push_back(e.name + (e.is_dir ? "/" : ""));
  return names;
}

struct ListingCase {
  const char* label;
  std::vector<std::string> files;    // created as files
  std::vector<std::string> folders;  // created as folders
  std::vector<std::string> expected;
};

TEST(DirListing, OrdersFoldersFirstThenLowerCasedNames) {
  const std::vector<ListingCase> cases = {
      {"mixed case", {"b.txt", "a.txt"}, {"A"}, {"A/", "a.txt", "b.txt"}},
      // Full Unicode lower-casing: "ÉMILF" sorts as "émilf", after "émile".
      {"accents", {"zeta", "ÉMILF", "émile", "emile"}, {}, {"emile", "zeta", "émile", "ÉMILF"}},
      {"prefix first", {"ab", "a", "abc"}, {}, {"a", "ab", "abc"}},
      {"dot files", {".gitignore", "x"}, {".git", "Git"}, {"Git/", ".gitignore", "x"}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (const std::string& f : c.files) write_text(dir.path() / f, "x");
    for (const std::string& d : c.folders) stdfs::create_directory(dir.path() / d);
    DirCache cache;
    EXPECT_EQ(listed_names(cache, dir.path()), c.expected);
  }
}

TEST(DirListing, LinksAreFilesAndALoopIsNotFollowed) {
  TempDir dir;
  stdfs::create_directory(dir.path() / "real");
  stdfs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  stdfs::create_directory_symlink(dir.path(), dir.path() / "real" / "loop");
  DirCache cache;
  EXPECT_EQ(listed_names(cache, dir.path()), (std::vector<std::string>{"real/", "link"}));
  EXPECT_EQ(listed_names(cache, dir.path() / "real"), (std::vector<std::string>{"loop"}));
}

TEST(DirListing, AnUnreadableFolderIsReadOnceAndACachedListingIsKept) {
  RUN_AS_UNPRIVILEGED_USER();
  TempDir dir;
  const stdfs::path locked = dir.path() / "locked";
  stdfs::create_directory(locked);
  write_text(locked / "inside.txt", "x");
  ::chmod(locked.c_str(), 0);
  DirCache cache;
  EXPECT_FALSE(list_dir_cached(cache, locked).has_value());
  ::chmod(locked.c_str(), 0755);
  write_text(locked / "later.txt", "x");
  // Cached: the folder is not read again until its entry goes.
  EXPECT_FALSE(list_dir_cached(cache, locked).has_value());
  cache.erase(locked);
  EXPECT_EQ(listed_names(cache, locked), (std::vector<std::string>{"inside.txt", "later.txt"}));
  // A folder that does not exist is unreadable too.
  EXPECT_FALSE(list_dir_cached(cache, dir.path() / "gone").has_value());
}

TEST(DirListing, OddNamesArriveWhole) {
  TempDir dir;
  write_text(dir.path() / std::string("bad\xff" "name"), "x");
  write_text(dir.path() / "two\nlines", "x");
  DirCache cache;
  const std::vector<std::string> names = listed_names(cache, dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "bad\xEF\xBF\xBDname");
  EXPECT_EQ(names[1], "two\nlines");
  // The path keeps the raw bytes, so the file can still be opened.
  EXPECT_TRUE(stdfs::exists(list_dir_cached(cache, dir.path())->front().path));
}

}  // namespace
}  // namespace vessarin::app::file_tree
