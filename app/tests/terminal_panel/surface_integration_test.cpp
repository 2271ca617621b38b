// The surface over real bash on a real pseudo-terminal, in headless frames:
// keys, pastes, the wheel and the mouse go through draw_terminal_canvas as
// the operator makes them, and what reaches the program is read back from a
// raw-mode child that prints its input in hex.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "terminal/panel.hpp"
#include "terminal_panel/console.hpp"
#include "terminal_panel/surface.hpp"
#include "ui/widgets.hpp"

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
    ui_->frame([&](ui::Context& ctx) { draw(ctx); });
  }
  void click(ImVec2 at) {
    ui_->click(at.x, at.y, [&](ui::Context& ctx) { draw(ctx); });
  }
  void draw(ui::Context& ctx) {
    panel_->drain(workspace_);
    if (before_) before_(ctx);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // A docked panel: taking the keyboard does not raise it over the others.
    ImGui::Begin("surface", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
    draw_terminal_canvas(ctx, *panel_, workspace_, false);
    ImGui::End();
    ImGui::PopStyleVar();
    if (after_) after_(ctx);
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

  // The text of the line the cursor is on (on the live screen).
  std::string cursor_line() { return emu().line_text(emu().cursor().row); }

  // The shell's prompt is up on the line after `last` (a command's last
  // output line). Readline turns the terminal's echo off before it draws the
  // prompt: keys typed earlier are echoed once by the terminal and again by
  // readline, and the terminal's echo stays whatever is erased afterwards.
  bool prompt_after(const std::string& last) {
    const terminal::CursorState cur = emu().cursor();
    return cur.row > 0 && cur.col > 0 && emu().line_text(cur.row - 1) == last;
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

  // The colour of the filled block cursor the last frame drew at the
  // cursor's cell (inset by 1 point), or nothing when no such quad was drawn.
  std::optional<ImU32> cursor_quad_colour() {
    const CellMetrics m = font_cell_metrics(panel_->font_size);
    const terminal::CursorState cur = emu().cursor();
    const ImVec2 top(static_cast<float>(cur.col) * m.cell_width + 1,
                     toolbar_height_ + static_cast<float>(cur.row) * m.line_height + 1);
    const ImVec2 bottom(top.x + m.cell_width - 2, top.y + m.line_height - 2);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
      const ImVector<ImDrawVert>& vtx = data->CmdLists[l]->VtxBuffer;
      for (int k = 0; k + 2 < vtx.Size; ++k) {
        if (vtx[k].pos.x == top.x && vtx[k].pos.y == top.y && vtx[k + 2].pos.x == bottom.x &&
            vtx[k + 2].pos.y == bottom.y) {
          return vtx[k].col;
        }
      }
    }
    return std::nullopt;
  }

  // The login shell reads its profile from a home of the test's own: the
  // machine's profile (a version manager's lock left by a killed shell, say)
  // can hold a login shell's first prompt for a minute.
  testing::ScopedTempHome home_{"surface-home"};
  vessarin::testing::TempDir dir_{"vessarin-surface"};
  std::unique_ptr<testing::HeadlessUi> ui_;
  std::unique_ptr<terminal::TerminalPanel> panel_;
  std::optional<std::filesystem::path> workspace_;
  float toolbar_height_ = 8;
  void check_typing_goes_to_the_field(bool& open, bool& appearing, const std::string& field);

  // Other controls of the window, drawn before and after the surface.
  std::function<void(ui::Context&)> before_;
  std::function<void(ui::Context&)> after_;  // 3 + the empty row's 1 + 3, and the 1-point rule
};

TEST_F(SurfaceRig, TheGridFollowsTheAreaAndThePseudoTerminalWithIt) {
  start(1000, 600);
  const CellMetrics m = font_cell_metrics(panel_->font_size);
  const GridLayout want = grid_layout(m, 1000, 600 - toolbar_height_);
  EXPECT_EQ(panel_->grid.cols, want.cols);
  EXPECT_EQ(panel_->grid.rows, want.rows);
  EXPECT_EQ(emu().cols(), want.cols);
  type("stty size\r");
  EXPECT_TRUE(until([&] { return screen_has(std::to_string(want.rows) + " " + std::to_string(want.cols)); }))
      << ::testing::PrintToString(emu().visible_lines());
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

// A held key acts once per repeat as its press does: the program reads the
// press's bytes again for every repeat the window system makes.
TEST_F(SurfaceRig, AHeldKeySendsItsBytesAgainForEveryRepeat) {
  struct Case {
    const char* name;
    std::string modes;  // set by the child before it reads
    ui::Key key;
    ui::Mods mods;
    std::string text;  // typed with the press and each repeat
    int repeats;
    std::string want;
  } cases[] = {
      {"backspace", "", ui::Key::Backspace, {}, "", 3, "7f 7f 7f 7f"},
      {"left under application cursor", "\\033[?1h", ui::Key::Left, {}, "", 2, "1b 4f 44 1b 4f 44 1b 4f 44"},
      {"alt+b", "", ui::Key::B, ui::Mods::alt_only(), "b", 2, "1b 62 1b 62 1b 62"},
      {"ctrl+u", "", ui::Key::U, ui::Mods::ctrl_only(), "", 2, "15 15 15"},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bytes = static_cast<int>((c.want.size() + 1) / 3);
    hex_child(c.modes, bytes);
    for (int k = 0; k <= c.repeats; ++k) {
      if (k == 0) ui_->key(c.key, c.mods);
      else ui_->key_repeat(c.key, c.mods);
      if (!c.text.empty()) ui_->text(c.text);
      frame();
      frame();  // the window hands the repeat's release over a frame before its press
    }
    EXPECT_EQ(hex_line(), c.want);
    type("clear\r");
    ASSERT_TRUE(until([&] { return !screen_has("HEX:"); }));
  }
}

// Page Up held scrolls a page per repeat; any other repeat while scrolled
// back returns to the live screen first. The cursor is not drawn meanwhile.
TEST_F(SurfaceRig, PageUpHeldScrollsAPagePerRepeatAndTheCursorHidesMeanwhile) {
  start();
  type("seq 1 300\r");
  ASSERT_TRUE(until([&] { return emu().history_size() > 200 && prompt_after("300"); }));
  type("xq");
  std::string typed;
  ASSERT_TRUE(until([&] { return (typed = cursor_line()).ends_with("xq"); }));
  const std::optional<ImU32> cursor_colour = cursor_quad_colour();
  ASSERT_TRUE(cursor_colour);
  const std::size_t page = static_cast<std::size_t>(std::max(emu().rows() - 1, 1));
  key(ui::Key::PageUp);
  EXPECT_EQ(session().live->display_offset, page);
  for (std::size_t k = 2; k <= 3; ++k) {
    frame();  // the repeat's release
    ui_->key_repeat(ui::Key::PageUp);
    frame();
    EXPECT_EQ(session().live->display_offset, k * page);
  }
  EXPECT_FALSE(cursor_quad_colour());
  frame();
  ui_->key_repeat(ui::Key::Backspace);
  frame();
  EXPECT_EQ(session().live->display_offset, 0u);
  EXPECT_EQ(emu().display_offset(), 0u);
  // The repeat's one Backspace reached the shell: the prompt's line lost the "q".
  typed.pop_back();
  EXPECT_TRUE(until([&] { return cursor_line() == typed && cursor_quad_colour() == cursor_colour; }))
      << "the cursor's line: " << cursor_line() << "\nwanted: " << typed;
}

// Ctrl+C held with a selection copies it on every repeat and interrupts
// nothing.
TEST_F(SurfaceRig, CtrlCHeldWithASelectionSendsNothing) {
  start();
  hex_child("", 1);
  emu().set_selection({terminal::SelectionType::Lines, {0, 0, false}, {0, 0, false}});
  key(ui::Key::C, ui::Mods::ctrl_only());
  for (int k = 0; k < 3; ++k) {
    frame();
    ui_->key_repeat(ui::Key::C, ui::Mods::ctrl_only());
    frame();
  }
  EXPECT_FALSE(ui_->clipboard().empty());
  type("x");
  EXPECT_EQ(hex_line(), "78");
}

// A text field being edited (the composer) when the Console opens with the
// keyboard: what is typed next reaches the shell alone and the field keeps
// its text; the field's edit ended.
TEST_F(SurfaceRig, OpeningTheConsoleTakesTheKeyboardFromAFieldInEdit) {
  std::string composer = "abc";
  ImGuiID composer_id = 0;
  before_ = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(600, 480));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("composer", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::TextFieldOptions o;
    o.multiline = true;
    composer_id = ImGui::GetID("##prompt");
    ui::text_field(ctx, "prompt", composer, o);
    ImGui::End();
  };
  start();
  hex_child("", 2);
  click(ImVec2(700, 520));
  ASSERT_EQ(ImGui::GetActiveID(), composer_id);
  EXPECT_FALSE(panel_->console.terminal_focus);
  type("d");
  EXPECT_EQ(composer, "abcd");

  // Ctrl+` on a closed Console.
  panel_->console.open = false;
  toggle_console(panel_->console);
  frame();
  type("x");
  type("y");
  EXPECT_EQ(hex_line(), "78 79");
  EXPECT_EQ(composer, "abcd");
  EXPECT_NE(ImGui::GetActiveID(), composer_id);
  EXPECT_TRUE(panel_->console.terminal_focus);
}

// A field that takes the keyboard without a pointer press (the palette's,
// opened by its shortcut over a focused terminal) gets what is typed; the
// terminal gets nothing until a click in the grid takes the keyboard back.
TEST_F(SurfaceRig, AFieldThatTakesTheKeyboardGetsTheTypingUntilAClickInTheGrid) {
  bool palette_open = false;
  bool palette_appearing = false;
  std::string query;
  after_ = [&](ui::Context& ctx) {
    if (!palette_open) return;
    ImGui::SetNextWindowPos(ImVec2(300, 100));
    ImGui::SetNextWindowSize(ImVec2(400, 60));
    ImGui::Begin("palette", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::TextFieldOptions o;
    o.request_focus = std::exchange(palette_appearing, false);
    ui::text_field(ctx, "query", query, o);
    ImGui::End();
  };
  check_typing_goes_to_the_field(palette_open, palette_appearing, query);
}

// The same for a modal's field.
TEST_F(SurfaceRig, AModalOverAFocusedTerminalGetsTheTyping) {
  bool modal_open = false;
  bool modal_appearing = false;
  std::string name;
  after_ = [&](ui::Context& ctx) {
    if (modal_appearing) ImGui::OpenPopup("rename");
    ImGui::SetNextWindowPos(ImVec2(300, 100));
    ImGui::SetNextWindowSize(ImVec2(400, 60));
    if (ImGui::BeginPopupModal("rename", nullptr, ImGuiWindowFlags_NoDecoration)) {
      ui::TextFieldOptions o;
      o.request_focus = std::exchange(modal_appearing, false);
      ui::text_field(ctx, "name", name, o);
      if (!modal_open) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
  };
  check_typing_goes_to_the_field(modal_open, modal_appearing, name);
}

void SurfaceRig::check_typing_goes_to_the_field(bool& open, bool& appearing, const std::string& field) {
  start();
  hex_child("", 1);
  open = appearing = true;
  frame();
  frame();  // the field takes the keyboard the frame after it asked
  type("p");
  type("q");
  EXPECT_EQ(field, "pq");
  EXPECT_FALSE(panel_->console.terminal_focus);

  // Escape closes it; a click in the grid brings the typing back.
  open = false;
  frame();
  frame();
  const ImVec2 grid = cell_centre(5, 10);
  click(grid);
  EXPECT_TRUE(panel_->console.terminal_focus);
  type("z");
  EXPECT_EQ(hex_line(), "7a");
  EXPECT_EQ(field, "pq");
}

// A key held while the pointer clicks another control: its repeats stop
// reaching the shell.
TEST_F(SurfaceRig, AClickElsewhereStopsAHeldKeysRepeats) {
  before_ = [&](ui::Context&) {
    ImGui::SetNextWindowPos(ImVec2(600, 480));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("elsewhere", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Button("Other", ImVec2(200, 40));
    ImGui::End();
  };
  start();
  hex_child("", 2);
  key(ui::Key::Backspace);
  click(ImVec2(650, 500));
  EXPECT_FALSE(panel_->console.terminal_focus);
  for (int k = 0; k < 3; ++k) {
    ui_->key_repeat(ui::Key::Backspace);
    frame();
    frame();
  }
  click(cell_centre(5, 10));
  type("z");
  EXPECT_EQ(hex_line(), "7f 7a");
}

TEST_F(SurfaceRig, TheStartUpOverlayNamesTheShellAndItsPid) {
  if (!terminal::find_on_path("bash")) PEER_UNAVAILABLE("bash is not installed");
  panel_ = std::make_unique<terminal::TerminalPanel>(
      terminal::TerminalPanelOptions{[](std::chrono::milliseconds) {}, true, "bash", nullptr, std::nullopt});
  panel_->console.open = true;
  // The tabs are read and the shell started on the blocking pool; until a
  // drain takes the start's answer the tab says it is starting.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    panel_->drain(dir_.path());
    return panel_->active()->live != nullptr;
  }));
  TerminalSession& s = *panel_->active();
  ASSERT_TRUE(s.live->starting());
  EXPECT_EQ(startup_overlay_text(*s.live), "Starting\u2026");
  std::optional<Status> settled;
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return (settled = s.live->settle_start()).has_value(); }));
  ASSERT_TRUE(*settled);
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
