// The Console in the real program on a private Xvfb: Ctrl+` opens it on the
// Terminal tab with the keyboard in the grid; a line typed with xdotool runs
// in real bash in the project folder and its answer is drawn; Ctrl+` again
// closes it. Every step waits for drawn frames.
#include <gtest/gtest.h>

#include <string>

#include "support/panel_screen.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

class ConsoleGuiRoad : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }
};

TEST_F(ConsoleGuiRoad, CtrlGraveOpensTheTerminalWhereTypedLinesRun) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("bash");
  stdfs::create_directories(project());
  ASSERT_TRUE(fs::write_file_atomic(project() / "README.md", "# shop\n").ok());
  ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
  platform::EnvChanges env = isolated_env(home_.path());
  env.set["VESSARIN_TERMINAL_SHELL"] = "bash";
  ASSERT_NO_FATAL_FAILURE(start(project(), env));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());

  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "grave"));
  ASSERT_TRUE(wait_for_text("TERMINAL")) << "the console did not open";
  ASSERT_TRUE(wait_for_text("shop")) << "no prompt in the project folder";
  // The answer is spelt only by the shell: 6 * 7 and a letter.
  ASSERT_NO_FATAL_FAILURE(type("echo $((6*7))z"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("42z")) << "the typed line did not run";

  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "grave"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.all_text().find("42z") == std::string::npos; }))
      << "the console did not close";
}

}  // namespace
}  // namespace vessarin::app::testing
