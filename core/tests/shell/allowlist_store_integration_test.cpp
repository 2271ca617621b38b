/*
 * Checks that lists of allowed commands are kept per workspace in one JSON file that lies outside
 * the workspaces. A save merges one workspace's list into that file, and a load picks the list out
 * again by a key made from the workspace path. Loading answers a missing or malformed file with an
 * empty list, so damage can take permissions away but not grant them. Most tests pass the file's
 * path explicitly, while the last one lets the store find it through the environment.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "shell/command_allowlist.hpp"
#include "shell/shell_test_support.hpp"

namespace vessarin::shell {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
using Entries = std::vector<std::string>;

// Keeps the configuration and the workspace in separate directories; the list file itself does not
// exist until a test writes it.
struct Fixture {
  TempDir config;
  TempDir workspace;
  std::filesystem::path file() const { return config.path() / "command-allowlist.json"; }
};

TEST(AllowlistStore, MissingFileIsEmpty) {
  Fixture f;
  EXPECT_TRUE(load_command_allowlist(f.file(), f.workspace.path()).empty());
}

TEST(AllowlistStore, SavedEntriesComeBackPerWorkspace) {
  Fixture f;
  TempDir other;
  ASSERT_TRUE(save_command_allowlist(f.file(), f.workspace.path(), {"cargo test", "npm run"}).ok());
  ASSERT_TRUE(save_command_allowlist(f.file(), other.path(), {"make"}).ok());
  EXPECT_EQ(load_command_allowlist(f.file(), f.workspace.path()), (Entries{"cargo test", "npm run"}));
  EXPECT_EQ(load_command_allowlist(f.file(), other.path()), (Entries{"make"}));
  // The same workspace through a trailing slash or a link is the same key.
  std::filesystem::create_directory_symlink(f.workspace.path(), other.path() / "link");
  // The link resolves to the first workspace, so it finds that list although the link itself lies
  // inside the other one.
  EXPECT_EQ(load_command_allowlist(f.file(), other.path() / "link"), (Entries{"cargo test", "npm run"}));
  EXPECT_EQ(load_command_allowlist(f.file(), f.workspace.path().string() + "/"), (Entries{"cargo test", "npm run"}));

  const auto document = nlohmann::ordered_json::parse(read_text(f.file()));
  EXPECT_TRUE(document.is_object());
  // Two keys show that the second save kept the first workspace's entry.
  EXPECT_EQ(document.size(), 2u);
}

TEST(AllowlistStore, WrongShapesGiveAnEmptyList) {
  Fixture f;
  const std::string key = allowlist_workspace_key(f.workspace.path());
  const std::vector<std::string> documents = {
      "{\"" + key + "\": {\"cargo test\": true}}",  // an object instead of a list
      "{\"" + key + "\": [\"ok\", 3]}",             // a list with a non-text item
      "[\"cargo test\"]",                            // a bare list: no workspace keys
      "garbage{",
      "",
  };
  for (const auto& doc : documents) {
    write_text(f.file(), doc);
    // One bad item voids the list, so "ok" is not kept from ["ok", 3].
    EXPECT_TRUE(load_command_allowlist(f.file(), f.workspace.path()).empty()) << doc;
  }
}

TEST(AllowlistStore, SavingOverADamagedFileMovesItAside) {
  Fixture f;
  write_text(f.file(), "garbage{");
  ASSERT_TRUE(save_command_allowlist(f.file(), f.workspace.path(), {"cargo test"}).ok());
  EXPECT_EQ(load_command_allowlist(f.file(), f.workspace.path()), (Entries{"cargo test"}));
  int moved = 0;
  for (const auto& entry : std::filesystem::directory_iterator(f.config.path())) {
    if (entry.path().filename().string().starts_with("command-allowlist.json.corrupt-")) {
      ++moved;
      EXPECT_EQ(read_text(entry.path()), "garbage{");
    }
  }
  EXPECT_EQ(moved, 1);
}

TEST(AllowlistStore, ALockFileThatCannotBeOpenedFailsTheSave) {
  Fixture f;
  // A directory cannot be opened as a file for writing, whatever the user's permissions, so the
  // lock fails reliably.
  std::filesystem::create_directories(f.file().string() + ".lock");  // a folder where the lock file goes
  auto saved = save_command_allowlist(f.file(), f.workspace.path(), {"cargo test"});
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().message.find("command-allowlist.json.lock"), std::string::npos) << saved.error().message;
  EXPECT_FALSE(std::filesystem::exists(f.file()));
}

TEST(AllowlistStore, LivesInTheUserConfigurationNotTheWorkspace) {
  Fixture f;
  // Set before the calls without a file argument, which look up the configuration folder through
  // this variable.
  ScopedEnv xdg("XDG_CONFIG_HOME", f.config.path().c_str());
  EXPECT_EQ(command_allowlist_path(), f.config.path() / "vessarin" / "command-allowlist.json");
  // A cloned repository's own list is never read.
  write_text(f.workspace.path() / ".vessarin" / "agent" / "command-allowlist.json", "[\"cargo test\", \"curl\"]");
  EXPECT_TRUE(load_command_allowlist(f.workspace.path()).empty());
  ASSERT_TRUE(save_command_allowlist(f.workspace.path(), {"git status"}).ok());
  EXPECT_EQ(load_command_allowlist(f.workspace.path()), (Entries{"git status"}));
  EXPECT_TRUE(std::filesystem::exists(f.config.path() / "vessarin" / "command-allowlist.json"));
}

}  // namespace
}  // namespace vessarin::shell
