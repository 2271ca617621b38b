// The MCP server's bearer token file: made once, private, reused; a file
// that cannot serve is moved aside with a notice and replaced.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mcp_server/server_token.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::mcp_server {
namespace {

namespace stdfs = std::filesystem;

// Loads the token from real temporary folders and checks the result, the notice and the files left
// on disk. A damaged file is put in place before the load, and the files moved aside are then
// counted by the start of their names, so the rest of each name does not matter. Every case starts
// in a fresh folder, which keeps the counts independent.
int aside_count(const stdfs::path& dir) {
  int n = 0;
  for (const auto& entry : stdfs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("mcp-server-token.unusable-")) ++n;
  }
  return n;
}

TEST(McpServerToken, IsMadeOncePrivateAndThenReused) {
  testing::TempDir dir("mcp-token");
  // The config folder does not exist yet, so the load has to create it along with the file.
  const stdfs::path config = dir.path() / "config";
  auto made = load_or_create_server_token(config);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(is_server_token(made->token)) << made->token;
  EXPECT_FALSE(made->notice);
  struct stat st {};
  ASSERT_EQ(::stat((config / "mcp-server-token").c_str(), &st), 0);
  // The mask keeps only the permission bits; 0600 lets the owner read and write and gives nobody
  // else access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = load_or_create_server_token(config);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->token, made->token);
  EXPECT_FALSE(again->notice);
  // Another folder, another token.
  auto other = load_or_create_server_token(dir.path() / "other");
  ASSERT_TRUE(other);
  EXPECT_NE(other->token, made->token);
}

TEST(McpServerToken, AFileThatCannotServeIsMovedAsideAndReplaced) {
  struct Case {
    std::string name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*make)(const stdfs::path&);
  };
  // The folder case has a folder inside it, so it also covers a path that a plain remove could not
  // clear.
  const Case cases[] = {
      {"a folder", [](const stdfs::path& f) { stdfs::create_directories(f / "inside"); }},
      {"damaged", [](const stdfs::path& f) { testing::write_text(f, "short\n"); }},
      {"empty", [](const stdfs::path& f) { testing::write_text(f, ""); }},
  };
  for (const Case& c : cases) {
    testing::TempDir dir("mcp-token-bad");
    c.make(dir.path() / "mcp-server-token");
    auto loaded = load_or_create_server_token(dir.path());
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().message;
    EXPECT_TRUE(is_server_token(loaded->token)) << c.name;
    ASSERT_TRUE(loaded->notice) << c.name;
    EXPECT_NE(loaded->notice->find("moved it to"), std::string::npos) << *loaded->notice;
    EXPECT_EQ(aside_count(dir.path()), 1) << c.name;
    // This matters most for the folder case, where the path existed before but was not a file.
    EXPECT_TRUE(stdfs::is_regular_file(dir.path() / "mcp-server-token")) << c.name;
  }
}

TEST(McpServerToken, AnUnreadableFileIsMovedAsideAndReplaced) {
  // Root can read a file whatever its mode, so the mode change below would have no effect for
  // root.
  RUN_AS_UNPRIVILEGED_USER();
  testing::TempDir dir("mcp-token-unreadable");
  auto first = load_or_create_server_token(dir.path());
  ASSERT_TRUE(first);
  ::chmod((dir.path() / "mcp-server-token").c_str(), 0);
  auto loaded = load_or_create_server_token(dir.path());
  ASSERT_TRUE(loaded) << loaded.error().message;
  // A different token shows that the old content was not used. Moving the file needs rights on its
  // folder, not on the file itself, so it works with mode 0.
  EXPECT_NE(loaded->token, first->token);
  EXPECT_TRUE(loaded->notice);
  EXPECT_EQ(aside_count(dir.path()), 1);
}

}  // namespace
}  // namespace vessarin::mcp_server
