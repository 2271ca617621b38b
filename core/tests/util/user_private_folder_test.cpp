// The user's private folder under the temporary folder: made 0700, reused,
// refused when it is a link, a file or another user's folder; and the tree
// removal that never follows a link.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/user_private_folder.hpp"

namespace vessarin::testing {
namespace {

namespace stdfs = std::filesystem;

mode_t mode_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(UserPrivateFolder, IsMadeOwnerOnlyAndReused) {
  TempDir tmp("private-folder");
  const stdfs::path expected = tmp.path() / ("vessarin-" + std::to_string(::geteuid()));
  EXPECT_EQ(user_private_folder_path(tmp.path()), expected);
  auto made = ensure_user_private_folder(tmp.path());
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(*made, expected);
  EXPECT_EQ(mode_of(expected), 0700u);
  write_text(expected / "kept.txt", "x");
  // Opened to others meanwhile: the next use closes it again and keeps its content.
  ASSERT_EQ(::chmod(expected.c_str(), 0777), 0);
  auto again = ensure_user_private_folder(tmp.path());
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(mode_of(expected), 0700u);
  EXPECT_TRUE(stdfs::exists(expected / "kept.txt"));
}

TEST(UserPrivateFolder, RefusesWhatSomeoneElseCouldHavePlanted) {
  struct Row {
    const char* what;
    void (*plant)(const stdfs::path& at, const stdfs::path& elsewhere);
    const char* fault;
  };
  const Row rows[] = {
      {"a link to another folder",
       [](const stdfs::path& at, const stdfs::path& elsewhere) { stdfs::create_directory_symlink(elsewhere, at); },
       " is a link"},
      {"a dangling link",
       [](const stdfs::path& at, const stdfs::path& elsewhere) { stdfs::create_directory_symlink(elsewhere / "gone", at); },
       " is a link"},
      {"a file", [](const stdfs::path& at, const stdfs::path&) { write_text(at, "x"); }, " is not a folder"},
  };
  for (const Row& r : rows) {
    TempDir tmp("private-folder-planted");
    const stdfs::path elsewhere = tmp.path() / "elsewhere";
    stdfs::create_directories(elsewhere);
    r.plant(user_private_folder_path(tmp.path()), elsewhere);
    auto made = ensure_user_private_folder(tmp.path());
    ASSERT_FALSE(made.ok()) << r.what;
    EXPECT_NE(made.error().message.find(r.fault), std::string::npos) << r.what << ": " << made.error().message;
    EXPECT_TRUE(stdfs::is_empty(elsewhere)) << r.what;
  }
}

TEST(UserPrivateFolder, RefusesAnotherUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs the superuser";
  TempDir tmp("private-folder-owner");
  const stdfs::path folder = user_private_folder_path(tmp.path());
  stdfs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto made = ensure_user_private_folder(tmp.path());
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().message.find("belongs to another user"), std::string::npos) << made.error().message;
  EXPECT_EQ(mode_of(folder), 0777u);  // not ours to change
}

TEST(UserPrivateFolder, AnUnwritableTemporaryFolderIsAnError) {
  TempDir tmp("private-folder-missing");
  auto made = ensure_user_private_folder(tmp.path() / "no" / "such");
  EXPECT_FALSE(made.ok());
}

TEST(RemoveTreeWithoutLinks, RemovesLinksNotTheirTargets) {
  TempDir tmp("remove-tree");
  const stdfs::path victim = tmp.path() / "victim";
  write_text(victim / "precious.txt", "keep");
  const stdfs::path tree = tmp.path() / "tree";
  write_text(tree / "a" / "b.txt", "gone");
  stdfs::create_directory_symlink(victim, tree / "a" / "inner-link");
  stdfs::create_directory_symlink(victim, tmp.path() / "top-link");

  ASSERT_TRUE(remove_tree_without_links(tree).ok());
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree)));
  ASSERT_TRUE(remove_tree_without_links(tmp.path() / "top-link").ok());
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tmp.path() / "top-link")));
  EXPECT_TRUE(stdfs::exists(victim / "precious.txt"));
  // Nothing there is no error.
  EXPECT_TRUE(remove_tree_without_links(tmp.path() / "never").ok());
}

}  // namespace
}  // namespace vessarin::testing
