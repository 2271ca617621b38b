// The Console in the real program on a private Xvfb: Ctrl+` opens it on the
// Terminal tab with the keyboard in the grid; a line typed with xdotool runs
// in real bash in the project folder and its answer is drawn; Ctrl+` again
// closes it. Opened from the composer holding a draft or from an editor tab
// with its caret in the text, what is typed next reaches the shell alone.
// BackSpace held on a server that repeats keys rubs out a typed word.
// Every step waits for drawn frames.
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

  // The composer's field in screen points of the maximised window.
  static constexpr int kFieldX = 1500;
  static constexpr int kFieldY = 960;
  static constexpr const char* kNotes = "first line of the notes\n";

  // The program on a project with notes.txt, bash as its terminal's shell.
  void start_on_shop() {
    REQUIRE_PEER("git");
    REQUIRE_PEER("bash");
    stdfs::create_directories(project());
    ASSERT_TRUE(fs::write_file_atomic(project() / "README.md", "# shop\n").ok());
    ASSERT_TRUE(fs::write_file_atomic(project() / "notes.txt", kNotes).ok());
    ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
    platform::EnvChanges env = isolated_env(home_.path());
    env.set["VESSARIN_TERMINAL_SHELL"] = "bash";
    ASSERT_NO_FATAL_FAILURE(start(project(), env));
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_NO_FATAL_FAILURE(focus_window());
  }

  // Ctrl+` from wherever the keyboard is, then a line typed and Enter: the
  // shell runs it.
  void run_a_line_after_ctrl_grave() {
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "grave"));
    ASSERT_TRUE(wait_for_text("TERMINAL")) << "the console did not open";
    ASSERT_TRUE(wait_for_text("shop")) << "no prompt in the project folder";
    ASSERT_NO_FATAL_FAILURE(type("echo $((6*7))z"));
    ASSERT_TRUE(input().burst({"key", "Return"}));
    ASSERT_TRUE(wait_for_text("42z")) << "the typed line did not run";
  }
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

TEST_F(ConsoleGuiRoad, WhatIsTypedAfterCtrlGraveFromTheComposerReachesOnlyTheShell) {
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_TRUE(wait_for_text("Ask, plan")) << "no composer";
  click(kFieldX, kFieldY);
  ASSERT_NO_FATAL_FAILURE(type("abc"));
  ASSERT_TRUE(wait_for_text("abc")) << "the composer did not take the draft";
  ASSERT_NO_FATAL_FAILURE(run_a_line_after_ctrl_grave());
  const auto last = watch_.last();
  ASSERT_TRUE(last);
  const std::string all = squeeze_spaces(last->all_text());
  EXPECT_NE(all.find("abc"), std::string::npos) << "the composer lost its draft: " << all;
  EXPECT_EQ(all.find("abce"), std::string::npos) << "the composer took the typing: " << all;
}

TEST_F(ConsoleGuiRoad, WhatIsTypedAfterCtrlGraveFromTheEditorReachesOnlyTheShell) {
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "p"));
  ASSERT_TRUE(wait_for_text("file results", 20s)) << "the file palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("notes"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("first line of the notes", 20s)) << "the editor did not show notes.txt";
  const auto first = word_in_block(0, 0, panel_screen::kPaneX0 - 20, Xvfb::kHeight, "first", "line");
  ASSERT_TRUE(first) << "no \"first line\" drawn";
  click(first->first, first->second);
  ASSERT_TRUE(input().burst({"key", "Home"}));
  ASSERT_NO_FATAL_FAILURE(run_a_line_after_ctrl_grave());
  const auto last = watch_.last();
  ASSERT_TRUE(last);
  const std::string all = squeeze_spaces(last->all_text());
  EXPECT_EQ(all.find("zfirst"), std::string::npos) << "the editor took the typing: " << all;
  EXPECT_EQ(all.find("Unsaved"), std::string::npos) << "the tab was edited: " << all;
  EXPECT_NE(all.find("first line of the notes"), std::string::npos) << all;
  const auto on_disk = fs::read_file(project() / "notes.txt");
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(*on_disk, kNotes);
}

// Held keys, on an X server that repeats them: BackSpace held in bash rubs
// out a whole typed word.
class ConsoleGuiHeldKeys : public ConsoleGuiRoad {
 protected:
  ConsoleGuiHeldKeys() { key_repeat_ = vessarin::testing::XvfbServer::KeyRepeat::On; }
};

TEST_F(ConsoleGuiHeldKeys, BackSpaceHeldRubsOutTheTypedWord) {
  ASSERT_NO_FATAL_FAILURE(start_on_shop());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "grave"));
  ASSERT_TRUE(wait_for_text("TERMINAL")) << "the console did not open";
  ASSERT_TRUE(wait_for_text("shop")) << "no prompt in the project folder";
  ASSERT_NO_FATAL_FAILURE(type("abcdefgh"));
  // The word right after the prompt, which ends in "#" or "$".
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = squeeze_spaces(f.all_text());
    return all.find("shop# abcdefgh") != std::string::npos || all.find("shop$ abcdefgh") != std::string::npos;
  })) << "the typed word was not drawn after the prompt";
  ASSERT_TRUE(input().burst({"keydown", "BackSpace"}));
  const auto rubbed_out = watch_.wait_for(
      [](const ReportedFrame& f) {
        const std::string all = squeeze_spaces(f.all_text());
        return all.find("shop") != std::string::npos && all.find("shop# a") == std::string::npos &&
               all.find("shop$ a") == std::string::npos;
      },
      30s);
  ASSERT_TRUE(input().burst({"keyup", "BackSpace"}));
  const auto last = watch_.last();
  EXPECT_TRUE(rubbed_out) << "held BackSpace left: " << (last ? squeeze_spaces(last->all_text()) : "(no frame)");
}

}  // namespace
}  // namespace vessarin::app::testing
