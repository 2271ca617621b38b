// `vessarin-agent prompt` as a real process on a fixture workspace (a git
// clone with an origin, a guide, working notes): prints the golden prompt.
#include <gtest/gtest.h>

#include "golden.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::prompt {
namespace {

TEST(PromptDriver, PrintsTheGoldenPrompt) {
  vessarin::testing::TempDir home{"vessarin-prompt-home"};
  vessarin::testing::TempDir root{"vessarin-prompt-ws"};
  const std::filesystem::path ws = root.path() / "checkout";
  vessarin::testing::write_text(ws / ".git" / "HEAD", "ref: refs/heads/main\n");
  vessarin::testing::write_text(ws / ".git" / "config", "[remote \"origin\"]\n\turl = https://host/owner/widgets.git\n");
  vessarin::testing::write_text(ws / "AGENTS.md", "Run make check before committing.\n");
  vessarin::testing::write_text(ws / ".vessarin" / "brain" / "agent-notes.md", "The CI cache lives in /tmp/ci.\n");

  const auto out = vessarin::testing::run_driver_command(
      home.path(), {"prompt", "--workspace", ws.string() + "/", "--session", "ses_1", "tidy the build"});
  ASSERT_EQ(out.code, std::optional<int>(0)) << out.err;
  std::string text = out.out;
  testing::replace_all(text, root.path().string(), "{root}");
  testing::expect_golden("driver_prompt.txt", text);

  const auto unknown = vessarin::testing::run_driver_command(
      home.path(), {"prompt", "--workspace", ws.string(), "--agent", "nobody", "x"});
  EXPECT_EQ(unknown.code, std::optional<int>(1));
  const auto bad = vessarin::testing::run_driver_command(home.path(), {"prompt", "--workspace", ws.string()});
  EXPECT_EQ(bad.code, std::optional<int>(2));
}

}  // namespace
}  // namespace vessarin::prompt
