// The real program under a private Xvfb reading the operator's settings.json
// at start-up: a file from before the repair flags is rewritten with every key,
// and a damaged file leaves the window starting, kept beside the new one as
// settings.json.corrupt-<ms> with a notice saying so.
#include <gtest/gtest.h>

#include <signal.h>

#include "support/files.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::app::testing {
namespace {

constexpr Rgb kSettingsFrameBackground{7, 19, 29};

class SettingsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    stdfs::create_directories(config_dir());
  }

  stdfs::path config_dir() const { return home_.path() / ".config" / "vessarin"; }

  // Starts the program, waits for the main frame, then closes it with SIGTERM.
  // Returns what it wrote on standard error.
  std::string run_until_main_frame() {
    auto child = start_vessarin_on(*x_, home_.path(), isolated_env(home_.path()));
    if (!child) return {};
    EXPECT_TRUE(wait_for_screen_colour(*x_, 0, kSettingsFrameBackground, 20s)) << "no main frame on screen";
    ::kill(child->pid(), SIGTERM);
    EXPECT_TRUE(child->wait(15s));
    EXPECT_EQ(child->exit_code(), std::optional<int>(0));
    return child->read_stderr();
  }

  std::unique_ptr<Xvfb> x_;
  TempDir home_{"settings-gui-home"};
};

TEST_F(SettingsGui, AFileWithoutTheRepairFlagsIsRewrittenWithEveryKey) {
  vessarin::testing::write_text(config_dir() / "settings.json",
                                R"({"theme": "paper", "dockable_tabs_compact": true, "debug_dockable_enabled": true})");
  run_until_main_frame();
  const std::string text = vessarin::testing::read_text(config_dir() / "settings.json");
  // "paper" names no theme: start-up resolves it to the fallback, and the
  // save that records the new relay identity writes that.
  EXPECT_NE(text.find("\"theme\": \"hacker\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"dockable_tabs_compact\": false"), std::string::npos) << text;
  EXPECT_NE(text.find("\"debug_dockable_enabled\": false"), std::string::npos) << text;
  EXPECT_NE(text.find("\"dockable_tabs_extended_default_migrated\": true"), std::string::npos) << text;
  EXPECT_NE(text.find("\"dockable_console_only_default_migrated\": true"), std::string::npos) << text;
  EXPECT_NE(text.find("\"terminal_default_shell\": \"powershell\"\n}"), std::string::npos) << text;
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // The opened workspace fills `recents` (one path on its own line).
  EXPECT_EQ(lines, 96u) << "the fresh file's line count: every key written";
}

TEST_F(SettingsGui, ADamagedFileIsKeptAndTheWindowStarts) {
  const std::string damaged = R"({"theme": "paper", "sandbox_mode": "Advisory"})";
  vessarin::testing::write_text(config_dir() / "settings.json", damaged);
  const std::string err = run_until_main_frame();
  std::vector<stdfs::path> kept;
  for (const auto& entry : stdfs::directory_iterator(config_dir())) {
    if (entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(vessarin::testing::read_text(kept[0]), damaged);
  EXPECT_NE(err.find("Your settings file could not be read; it was kept as " + kept[0].string() +
                     " and the defaults are in use."),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace vessarin::app::testing
