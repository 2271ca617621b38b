// The surface over real bash on a real pseudo-terminal, in headless frames:
// keys, pastes, the wheel and the mouse go through draw_terminal_canvas as
// the operator makes them, and what reaches the program is read back from a
// raw-mode child that prints its input in hex.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "terminal/panel.hpp"
#include "terminal_panel/surface.hpp"

namespace vessarin::app::terminal_panel {
namespace {

using terminal::TerminalSession;

class SurfaceRig : public ::testing::Test {
 protected:
  void start(float width = 1000, float height = 600) {
    if (!terminal::find_on_path("bash")) PEER_UNAVAILABLE("bash is not installed");
    ui_ = std::make_unique<testing::HeadlessUi>(width, height, testing::vessarin_fonts());
    panel_ = std::make_unique<terminal::TerminalPanel>(
        terminal::TerminalPanelOptions{[](std::chrono::milliseconds) {}, true, "bash", nullptr, std::nullopt});
    panel_->console.open = true;
    panel_->console.terminal_focus = true;
    workspace_ = dir_.path();
    frame();
    ASSERT_TRUE(until([&] { return session().live && session().live->bytes_received > 0; }));
  }

  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      panel_->drain(workspace_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("surface", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_terminal_canvas(ctx, *panel_, workspace_, false);
      ImGui::End();
      ImGui::PopStyleVar();
    });
  }

  template <class F>
  bool until(F&& done) {
    return vessarin::testing::wait_until([&] {
      frame();
      return done();
    });
  }

  TerminalSession& session() { return *panel_->active(); }
  terminal::TerminalEmulator& emu() { return *session().live->emulator; }

  bool screen_has(const std::string& needle) {
    if (!session().live) return false;
    for (const std::string& line : emu().visible_lines()) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  // A whole line of the screen (not a part of the echoed command line).
  bool line_is(const std::string& want) {
    if (!session().live) return false;
    for (const std::string& line : emu().visible_lines()) {
      if (line == want) return true;
    }
    return false;
  }

  void type(const std::string& text) {
    ui_->text(text);
    frame();
  }
  void key(ui::Key k, ui::Mods mods = {}) {
    ui_->key(k, mods);
    frame();
  }

  // Runs a raw-mode child that sets `modes`, reads `count` bytes and prints
  // them in hex after "HEX:"; waits until it is reading.
  void hex_child(const std::string& modes, int count) {
    // The markers are split in the command line so that its echo does not hold them.
    type("stty raw -echo; printf '" + modes + "RE''ADY\\r\\n'; head -c " + std::to_string(count) +
         " | od -An -tx1 | sed \"s/^/HE\"\"X:/\"; stty sane\r");
    ASSERT_TRUE(until([&] { return screen_has("READY"); }));
  }
  std::string hex_line() {
    std::string out;
    EXPECT_TRUE(until([&] {
      for (const std::string& line : emu().visible_lines()) {
        if (const std::size_t at = line.find("HEX:"); at != std::string::npos) {
          out = line.substr(at + 4);
          return true;
        }
      }
      return false;
    }));
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    return out;
  }

  // The centre of a cell of the grid, in window points (the canvas starts
  // under the toolbar frame and its rule).
  ImVec2 cell_centre(int col, int row) {
    const CellMetrics m = font_cell_metrics(panel_->font_size);
    return ImVec2((static_cast<float>(col) + 0.5f) * m.cell_width,
                  toolbar_height_ + (static_cast<float>(row) + 0.5f) * m.line_height);
  }

  // The login shell reads its profile from a home of the test's own: the
  // machine's profile (a version manager's lock left by a killed shell, say)
  // can hold a login shell's first prompt for a minute.
  testing::ScopedTempHome home_{"surface-home"};
  vessarin::testing::TempDir dir_{"vessarin-surface"};
  std::unique_ptr<testing::HeadlessUi> ui_;
  std::unique_ptr<terminal::TerminalPanel> panel_;
  std::optional<std::filesystem::path> workspace_;
  float toolbar_height_ = 8;  // 3 + the empty row's 1 + 3, and the 1-point rule
};

TEST_F(SurfaceRig, TheGridFollowsTheAreaAndThePseudoTerminalWithIt) {
  start(1000, 600);
  const CellMetrics m = font_cell_metrics(panel_->font_size);
  const GridLayout want = grid_layout(m, 1000, 600 - toolbar_height_);
  EXPECT_EQ(panel_->grid.cols, want.cols);
  EXPECT_EQ(panel_->grid.rows, want.rows);
  EXPECT_EQ(emu().cols(), want.cols);
  type("stty size\r");
  EXPECT_TRUE(until([&] { return screen_has(std::to_string(want.rows) + " " + std::to_string(want.cols)); }));
}

TEST_F(SurfaceRig, ATinyAreaStillGivesTwentyColumnsAndFourRows) {
  start(40, 30);
  EXPECT_EQ(panel_->grid.cols, 20);
  EXPECT_EQ(panel_->grid.rows, 4);
}

TEST_F(SurfaceRig, CtrlCCopiesASelectionOrInterrupts) {
  start();
  type("sleep 100\r");
  // The interrupt must find sleep in the foreground, not bash still starting it.
  const std::string pid = std::to_string(session().live->child->pid());
  ASSERT_TRUE(until([&] {
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    std::string child;
    if (!(children >> child)) return false;
    std::ifstream comm("/proc/" + child + "/comm");
    std::string name;
    return std::getline(comm, name) && name == "sleep";
  }));
  key(ui::Key::C, ui::Mods::ctrl_only());
  type("echo after-$((40+2))\r");
  EXPECT_TRUE(until([&] { return screen_has("after-42"); }));

  // In raw mode Ctrl+C is a byte: with a selection nothing goes, then "x" does.
  hex_child("", 1);
  emu().set_selection({terminal::SelectionType::Lines, {0, 0, false}, {0, 0, false}});
  key(ui::Key::C, ui::Mods::ctrl_only());
  EXPECT_FALSE(ui_->clipboard().empty());
  EXPECT_FALSE(emu().selection_text().value_or("").empty());
  type("x");
  EXPECT_EQ(hex_line(), "78");
}

TEST_F(SurfaceRig, ControlLettersAndApplicationCursorKeysReachTheProgram) {
  start();
  hex_child("\\033[?1h", 4);
  key(ui::Key::R, ui::Mods::ctrl_only());
  key(ui::Key::Up);
  EXPECT_EQ(hex_line(), "12 1b 4f 41");
}

TEST_F(SurfaceRig, AltIsTheMetaPrefixUnlessTheKeyboardTypedAnotherCharacter) {
  start();
  hex_child("", 3);
  ui_->key(ui::Key::B, ui::Mods::alt_only());
  ui_->text("b");
  frame();
  // AltGr+Q on a German keyboard: the toolkit sees Alt and Q, the text is "@".
  ui_->key(ui::Key::Q, ui::Mods::alt_only());
  ui_->text("@");
  frame();
  EXPECT_EQ(hex_line(), "1b 62 40");
}

TEST_F(SurfaceRig, ABracketedPasteIsWrappedAndHoldsNoInnerEndMarker) {
  start();
  hex_child("\\033[?2004h", 14);
  ui_->set_clipboard("a\x1b[201~b");
  key(ui::Key::V, ui::Mods::ctrl_only());
  EXPECT_EQ(hex_line(), "1b 5b 32 30 30 7e 61 62 1b 5b 32 30 31 7e");
}

TEST_F(SurfaceRig, SgrPressesAreReportedAndNormalOnesBeyondTheirRangeAreNot) {
  start(2400, 300);
  ASSERT_GT(emu().cols(), 251);
  hex_child("\\033[?1000h\\033[?1006h", 11);
  const ImVec2 at = cell_centre(250, 4);
  ui_->move(at.x, at.y);
  frame();
  ui_->press();
  frame();
  EXPECT_EQ(hex_line(), "1b 5b 3c 30 3b 32 35 31 3b 35 4d");
  ui_->release();
  frame();
}

TEST_F(SurfaceRig, NormalEncodingBeyondColumn222SendsNothing) {
  start(2400, 300);
  hex_child("\\033[?1000h", 1);
  const ImVec2 far = cell_centre(250, 4);
  ui_->move(far.x, far.y);
  frame();
  ui_->press();
  frame();
  ui_->release();
  frame();
  type("z");
  EXPECT_EQ(hex_line(), "7a");
}

TEST_F(SurfaceRig, TheWheelIsReportedToAMouseProgram) {
  start();
  hex_child("\\033[?1000h", 6);
  const ImVec2 at = cell_centre(2, 3);
  ui_->move(at.x, at.y);
  frame();
  ui_->wheel(1);
  frame();
  EXPECT_EQ(hex_line(), "1b 5b 4d 60 23 24");
}

TEST_F(SurfaceRig, TheWheelOnTheAlternateScreenSendsCursorKeys) {
  start();
  const ImVec2 at = cell_centre(2, 3);
  hex_child("\\033[?1049h\\033[?1007h", 3);
  ui_->move(at.x, at.y);
  ui_->wheel(1);
  frame();
  EXPECT_EQ(hex_line(), "1b 4f 41");
}

TEST_F(SurfaceRig, SmallWheelStepsAccumulateAndTypingReturnsToTheBottom) {
  start();
  type("seq 1 300\r");
  ASSERT_TRUE(until([&] { return line_is("300") && emu().history_size() > 100; }));
  const ImVec2 at = cell_centre(2, 3);
  ui_->move(at.x, at.y);
  frame();
  const CellMetrics m = font_cell_metrics(panel_->font_size);
  const float step = m.line_height * 0.4f / kWheelNotchPoints;  // 0.4 of a line each
  ui_->wheel(step);
  frame();
  ui_->wheel(step);
  frame();
  EXPECT_EQ(session().live->display_offset, 0u);
  ui_->wheel(step);
  frame();
  EXPECT_EQ(session().live->display_offset, 1u);
  EXPECT_GT(session().live->scroll_accumulator, 0.0f);

  ui_->wheel(5);
  frame();
  EXPECT_GT(session().live->display_offset, 1u);
  emu().set_selection({terminal::SelectionType::Lines, {0, 0, false}, {0, 0, false}});
  type("e");
  EXPECT_EQ(session().live->display_offset, 0u);
  EXPECT_EQ(emu().display_offset(), 0u);
  EXPECT_FALSE(emu().selection());
  EXPECT_EQ(session().live->scroll_accumulator, 0.0f);
}

TEST_F(SurfaceRig, ShiftTakesTheWheelBackFromAMouseProgram) {
  start();
  type("seq 1 300\r");
  ASSERT_TRUE(until([&] { return line_is("300"); }));
  type("printf '\\033[?1000h'\r");
  ASSERT_TRUE(until([&] { return emu().mouse_mode() != terminal::MouseMode::None; }));
  const ImVec2 at = cell_centre(2, 3);
  ui_->move(at.x, at.y);
  frame();
  // Shift held in the wheel's frame (Shift+Insert pastes the empty clipboard: nothing).
  ui_->key(ui::Key::Insert, ui::Mods{false, true, false, false});
  ui_->wheel(3);
  frame();
  EXPECT_GT(session().live->display_offset, 0u);
}

TEST_F(SurfaceRig, TheStartUpOverlayNamesTheShellAndItsPid) {
  if (!terminal::find_on_path("bash")) PEER_UNAVAILABLE("bash is not installed");
  panel_ = std::make_unique<terminal::TerminalPanel>(
      terminal::TerminalPanelOptions{[](std::chrono::milliseconds) {}, true, "bash", nullptr, std::nullopt});
  panel_->ensure_active_session(dir_.path());
  TerminalSession& s = *panel_->active();
  ASSERT_TRUE(s.live);
  ASSERT_EQ(s.live->bytes_received, 0u);
  EXPECT_EQ(startup_overlay_text(*s.live),
            "Starting Bash... (Bash pid " + std::to_string(s.live->child->pid()) + " - running - 0 bytes)");
}

TEST_F(SurfaceRig, PrintfRedGivesRedCells) {
  start();
  type("printf '\\033[31mred\\033[0m\\n'; seq 1 100\r");
  ASSERT_TRUE(until([&] { return line_is("100"); }));
  bool red = false;
  for (int line = -static_cast<int>(emu().history_size()); line < emu().rows() && !red; ++line) {
    for (int c = 0; c < 3; ++c) {
      const terminal::Cell cell = emu().cell(line, c);
      if (cell.chars == U"r" && cell.style.fg.kind == terminal::TermColor::Kind::Indexed && cell.style.fg.index == 1) {
        red = true;
      }
    }
  }
  EXPECT_TRUE(red);
  const ColorContext colors{ui::Color32::rgb(255, 255, 255), ui::Color32::rgb(0, 0, 0), &emu()};
  EXPECT_EQ(resolve_cell_color({terminal::TermColor::Kind::Indexed, 1}, true, colors),
            ui::Color32::rgb(0xAC, 0x42, 0x42));
}

}  // namespace
}  // namespace vessarin::app::terminal_panel
