// The one-time carry-over of the former product's folders, on real folders
// under a temporary HOME with XDG folders.
#include "app_start/migration.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app_start/user_folders.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::app_start {
namespace {

class Migration : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::temp_directory_path() /
            ("vessarin-migration-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    stdfs::create_directories(root_ / "home");
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "xdg-config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "xdg-data").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    stdfs::remove_all(root_);
  }

  static void write(const stdfs::path& p, const std::string& text) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  static std::string read(const stdfs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  stdfs::path cfg() const { return root_ / "xdg-config"; }
  stdfs::path data() const { return root_ / "xdg-data"; }

  stdfs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Migration, FoldersFollowTheXdgVariables) {
  auto current = current_user_folders();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->config, cfg() / "vessarin");
  EXPECT_EQ(current->data, data() / "vessarin");
  auto former1 = former_user_folders(former_identities()[0]);
  auto former2 = former_user_folders(former_identities()[1]);
  ASSERT_TRUE(former1 && former2);
  EXPECT_EQ(former1->config, cfg() / "halvicorkestro");
  EXPECT_EQ(former1->data, data() / "halvicorkestro");
  EXPECT_EQ(former2->config, cfg() / "kestro");
  EXPECT_EQ(former2->data, data() / "kestro");
}

TEST_F(Migration, RelativeXdgValuesFallBackToHome) {
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  ::unsetenv("XDG_DATA_HOME");
  auto former = former_user_folders(former_identities()[1]);
  ASSERT_TRUE(former);
  EXPECT_EQ(former->config, root_ / "home" / ".config" / "kestro");
  EXPECT_EQ(former->data, root_ / "home" / ".local" / "share" / "kestro");
}

TEST_F(Migration, FirstSetWinsAndFilesPresentAreSkippedAndCounted) {
  write(cfg() / "halvicorkestro" / "settings.json", "first");
  write(cfg() / "halvicorkestro" / "themes" / "mine.toml", "theme");
  write(data() / "halvicorkestro" / "extensions" / "x" / "extension.json", "{}");
  write(cfg() / "kestro" / "settings.json", "second");          // present in both: first wins
  write(cfg() / "kestro" / "accounts.json", "accounts");        // only in the second set
  write(cfg() / "vessarin" / "themes" / "mine.toml", "already"); // already at the target

  MigrationReport r = startup_migration();
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(read(cfg() / "vessarin" / "settings.json"), "first");
  EXPECT_EQ(read(cfg() / "vessarin" / "themes" / "mine.toml"), "already");
  EXPECT_EQ(read(cfg() / "vessarin" / "accounts.json"), "accounts");
  EXPECT_EQ(read(data() / "vessarin" / "extensions" / "x" / "extension.json"), "{}");
  EXPECT_EQ(r.copied, 3u);   // settings.json, extension.json, accounts.json
  EXPECT_EQ(r.skipped, 2u);  // mine.toml (present), settings.json from the second set
  ASSERT_EQ(r.sources.size(), 3u);
  EXPECT_EQ(r.sources[0], cfg() / "halvicorkestro");
  EXPECT_EQ(r.sources[1], data() / "halvicorkestro");
  EXPECT_EQ(r.sources[2], cfg() / "kestro");
  // The former folders are left as they were.
  EXPECT_EQ(read(cfg() / "kestro" / "settings.json"), "second");
  EXPECT_TRUE(stdfs::exists(cfg() / "vessarin" / kMigrationMarker));

  EXPECT_EQ(migration_message(r),
            "[vessarin] migrated 3 file(s) from the previous Vessarin config (2 already present); originals left "
            "untouched at [\"" +
                (cfg() / "halvicorkestro").string() + "\", \"" + (data() / "halvicorkestro").string() + "\", \"" +
                (cfg() / "kestro").string() + "\"]");
}

TEST_F(Migration, NothingToCopyStillWritesTheMarkerAndSaysNothing) {
  MigrationReport r = startup_migration();
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.copied, 0u);
  EXPECT_EQ(r.skipped, 0u);
  EXPECT_TRUE(r.sources.empty());
  EXPECT_TRUE(stdfs::is_regular_file(cfg() / "vessarin" / kMigrationMarker));
  EXPECT_EQ(stdfs::file_size(cfg() / "vessarin" / kMigrationMarker), 0u);
  EXPECT_EQ(migration_message(r), "");

  // With the marker in place, former folders that appear later are not looked at.
  write(cfg() / "kestro" / "settings.json", "late");
  MigrationReport again = startup_migration();
  EXPECT_FALSE(again.ran);
  EXPECT_FALSE(stdfs::exists(cfg() / "vessarin" / "settings.json"));
}

TEST_F(Migration, DeletingTheMarkerRepeatsTheCopyWithoutOverwriting) {
  write(cfg() / "kestro" / "settings.json", "old");
  (void)startup_migration();
  write(cfg() / "vessarin" / "settings.json", "changed since");
  write(cfg() / "kestro" / "new.txt", "new");
  stdfs::remove(cfg() / "vessarin" / kMigrationMarker);
  MigrationReport r = startup_migration();
  EXPECT_EQ(read(cfg() / "vessarin" / "settings.json"), "changed since");
  EXPECT_EQ(read(cfg() / "vessarin" / "new.txt"), "new");
  EXPECT_EQ(r.copied, 1u);
  EXPECT_EQ(r.skipped, 1u);
}

TEST_F(Migration, AFormerFolderThatIsTheNewFolderIsNotCopiedOntoItself) {
  write(cfg() / "vessarin" / "settings.json", "mine");
  stdfs::create_directory_symlink(cfg() / "vessarin", cfg() / "kestro");
  MigrationReport r = startup_migration();
  EXPECT_EQ(r.copied, 0u);
  EXPECT_EQ(r.skipped, 0u);
  EXPECT_TRUE(r.sources.empty());
  EXPECT_EQ(read(cfg() / "vessarin" / "settings.json"), "mine");
}

TEST_F(Migration, AFormerPathThatIsAFileIsSkipped) {
  write(cfg() / "kestro", "not a folder");
  MigrationReport r = startup_migration();
  EXPECT_TRUE(r.sources.empty());
  EXPECT_TRUE(stdfs::exists(cfg() / "vessarin" / kMigrationMarker));
}

TEST_F(Migration, WithoutCurrentFoldersNothingRuns) {
  MigrationReport r = startup_migration(std::nullopt, {UserFolders{cfg() / "kestro", data() / "kestro"}});
  EXPECT_FALSE(r.ran);
}

TEST(MigrationMessage, QuotesPathsWithEscapes) {
  MigrationReport r;
  r.copied = 1;
  r.sources = {stdfs::path("/a \"b\"/c\\d")};
  EXPECT_EQ(migration_message(r),
            "[vessarin] migrated 1 file(s) from the previous Vessarin config (0 already present); originals left "
            "untouched at [\"/a \\\"b\\\"/c\\\\d\"]");
}

class CopyDirMissing : public Migration {};

TEST_F(CopyDirMissing, EmptySourceCreatesTheTargetAndCountsNothing) {
  stdfs::create_directories(root_ / "src");
  CopyCounters c;
  ASSERT_TRUE(copy_dir_missing(root_ / "src", root_ / "dst" / "deep", c).ok());
  EXPECT_TRUE(stdfs::is_directory(root_ / "dst" / "deep"));
  EXPECT_EQ(c.copied, 0u);
  EXPECT_EQ(c.skipped, 0u);
}

TEST_F(CopyDirMissing, NestedFilesArriveAtTheSameRelativePlace) {
  write(root_ / "src" / "a" / "b" / "c.txt", "c");
  CopyCounters c;
  ASSERT_TRUE(copy_dir_missing(root_ / "src", root_ / "dst", c).ok());
  EXPECT_EQ(read(root_ / "dst" / "a" / "b" / "c.txt"), "c");
  EXPECT_EQ(c.copied, 1u);
}

TEST_F(CopyDirMissing, AMissingSourceIsAnError) {
  CopyCounters c;
  Status s = copy_dir_missing(root_ / "nope", root_ / "dst", c);
  EXPECT_FALSE(s.ok());
}

TEST_F(CopyDirMissing, AnUnreadableFileIsCountedAsSkippedAndTheCopyGoesOn) {
  RUN_AS_UNPRIVILEGED_USER();
  write(root_ / "src" / "locked.txt", "x");
  write(root_ / "src" / "open.txt", "y");
  stdfs::permissions(root_ / "src" / "locked.txt", stdfs::perms::none);
  CopyCounters c;
  ASSERT_TRUE(copy_dir_missing(root_ / "src", root_ / "dst", c).ok());
  EXPECT_EQ(c.copied, 1u);
  EXPECT_EQ(c.skipped, 1u);
}

TEST_F(CopyDirMissing, ADanglingLinkIsCountedAsSkipped) {
  stdfs::create_directories(root_ / "src");
  stdfs::create_symlink(root_ / "gone", root_ / "src" / "link");
  write(root_ / "src" / "open.txt", "y");
  CopyCounters c;
  ASSERT_TRUE(copy_dir_missing(root_ / "src", root_ / "dst", c).ok());
  EXPECT_EQ(c.copied, 1u);
  EXPECT_EQ(c.skipped, 1u);
}

}  // namespace
}  // namespace vessarin::app_start
