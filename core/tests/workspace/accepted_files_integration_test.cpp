// The per-user store of accepted files: keyed by resolved workspace, relative
// file and content hash; one acceptance per file; the first release's hooks
// trust file still speaks for the hooks file.
#include "workspace/accepted_files.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace vessarin::workspace {
namespace {

namespace stdfs = std::filesystem;

// Keeps workspace and store side by side in one temporary folder, so a test never touches the real
// per-user store. Only the workspace is created here; the config folder is left for accept_file to
// make.
class Accepted : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = dir_.path() / "ws";
    stdfs::create_directories(ws_);
    store_ = AcceptedFiles::in_folder(dir_.path() / "config");
  }
  vessarin::testing::TempDir dir_{"vessarin-accepted"};
  stdfs::path ws_;
  AcceptedFiles store_;
};

constexpr std::string_view kClasses = ".vessarin/brain/agent-classes.json";

TEST_F(Accepted, AcceptanceIsPerWorkspaceFileAndContent) {
  // The expected value is the SHA-256 of the two bytes "{}". Hashing works on raw bytes, not
  // parsed JSON, so the "{} " used below counts as different content.
  const std::string hash = accepted_content_hash("{}");
  EXPECT_EQ(hash, "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
  EXPECT_FALSE(file_accepted(store_, ws_, kClasses, hash));
  ASSERT_TRUE(accept_file(store_, ws_, kClasses, hash).ok());
  EXPECT_TRUE(file_accepted(store_, ws_, kClasses, hash));
  EXPECT_FALSE(file_accepted(store_, ws_, kClasses, accepted_content_hash("{} ")));
  EXPECT_FALSE(file_accepted(store_, ws_, ".vessarin/brain/agents.json", hash));
  EXPECT_FALSE(file_accepted(store_, dir_.path() / "other", kClasses, hash));
  // An empty hash must not match, even for a file that has an acceptance.
  EXPECT_FALSE(file_accepted(store_, ws_, kClasses, ""));

  // The same workspace reached through a link is the same key.
  stdfs::create_directory_symlink(ws_, dir_.path() / "link");
  EXPECT_TRUE(file_accepted(store_, dir_.path() / "link", kClasses, hash));

  // New content replaces the file's acceptance; other files keep theirs.
  ASSERT_TRUE(accept_file(store_, ws_, ".vessarin/brain/agents.json", hash).ok());
  // Overwrites the entry for this file: the old hash stops counting at once, so going back to the
  // earlier content needs a new acceptance.
  ASSERT_TRUE(accept_file(store_, ws_, kClasses, accepted_content_hash("{\"classes\":{}}")).ok());
  EXPECT_FALSE(file_accepted(store_, ws_, kClasses, hash));
  EXPECT_TRUE(file_accepted(store_, ws_, ".vessarin/brain/agents.json", hash));

  auto doc = json::parse(vessarin::testing::read_text(store_.file));
  ASSERT_TRUE(doc.ok());
  // Entries sit under the canonical workspace path, which is why the link above found the same
  // one. Two files were accepted, one of them twice, and that leaves two entries.
  const Json& files = (*doc)["workspaces"][stdfs::canonical(ws_).string()];
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files[std::string(kClasses)]["sha256"], accepted_content_hash("{\"classes\":{}}"));
  // The store must not be readable by the group.
  EXPECT_EQ((stdfs::status(store_.file).permissions() & stdfs::perms::group_read), stdfs::perms::none);
}

TEST_F(Accepted, OnlyPlainRelativePathsNameFiles) {
  const std::string hash = accepted_content_hash("x");
  // The rule looks at how the path is written, not just where it leads: "./a" stays inside the
  // workspace and is still refused. Both functions apply it, so a bad path can be neither stored
  // nor looked up.
  for (std::string_view bad : {"", "/etc/passwd", "../x", "a/../../x", "./a"}) {
    EXPECT_FALSE(accept_file(store_, ws_, bad, hash).ok()) << bad;
    EXPECT_FALSE(file_accepted(store_, ws_, bad, hash)) << bad;
  }
  // A default-constructed store has no files behind it: accepting reports an error and asking
  // answers no.
  EXPECT_FALSE(accept_file(AcceptedFiles{}, ws_, kClasses, hash).ok());
  EXPECT_FALSE(file_accepted(AcceptedFiles{}, ws_, kClasses, hash));
}

TEST_F(Accepted, TheFirstReleasesHooksTrustSpeaksOnlyForTheHooksFile) {
  const std::string hash = accepted_content_hash("{\"hooks\": []}");
  // Writes the older format, with a single hooks_sha256 per workspace and no file names, so it can
  // speak for one known file only.
  vessarin::testing::write_text(
      store_.legacy_hooks,
      Json({{"workspaces", {{stdfs::canonical(ws_).string(), {{"hooks_sha256", hash}}}}}}).dump());
  EXPECT_TRUE(file_accepted(store_, ws_, kHooksFileRelative, hash));
  EXPECT_FALSE(file_accepted(store_, ws_, kClasses, hash));
  EXPECT_FALSE(file_accepted(store_, ws_, kHooksFileRelative, accepted_content_hash("other")));
  // Once the store holds its own entry for the hooks file, that entry decides.
  ASSERT_TRUE(accept_file(store_, ws_, kHooksFileRelative, accepted_content_hash("other")).ok());
  // The legacy file still lists this hash, but it is consulted only while the store has no entry
  // of its own for the hooks file.
  EXPECT_FALSE(file_accepted(store_, ws_, kHooksFileRelative, hash));
  EXPECT_TRUE(file_accepted(store_, ws_, kHooksFileRelative, accepted_content_hash("other")));
}

TEST_F(Accepted, ADamagedStoreIsMovedAsideAndNothingInItCounts) {
  // JSON cut off in the middle. Reading it must answer "not accepted" without failing, and the
  // next acceptance must still succeed by starting a new store.
  vessarin::testing::write_text(store_.file, "{\"workspaces\": ");
  const std::string hash = accepted_content_hash("x");
  EXPECT_FALSE(file_accepted(store_, ws_, kClasses, hash));
  ASSERT_TRUE(accept_file(store_, ws_, kClasses, hash).ok());
  EXPECT_TRUE(file_accepted(store_, ws_, kClasses, hash));
  // Counts files by name prefix, since the rest of the name varies. Exactly one means the damaged
  // content was kept and was set aside only once over the three calls.
  int aside = 0;
  for (const auto& e : stdfs::directory_iterator(store_.file.parent_path())) {
    if (e.path().filename().string().rfind("accepted-files.json.corrupt-", 0) == 0) ++aside;
  }
  EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace vessarin::workspace
