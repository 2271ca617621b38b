// The surface's arithmetic and encodings without a shell: cell metrics and
// grid size, colour resolution, mouse reports in each encoding, the key
// mapping over the emulator's encoders and bracketed pastes.
#include <gtest/gtest.h>

#include <string>

#include "terminal/emulator.hpp"
#include "terminal_panel/surface.hpp"

namespace vessarin::app::terminal_panel {
namespace {

using terminal::TermColor;
using terminal::TerminalEmulator;

TEST(TerminalSurface, GridSizeFollowsTheSpaceWithItsFloors) {
  const CellMetrics m = cell_metrics(8, 16);
  EXPECT_EQ(m.cell_width, 8);
  EXPECT_EQ(m.line_height, 18);
  // The space is cut into whole cells, with a floor of 4 by 20 and a cap of 65535 each way. A
  // height of 600 gives 600 / 18 = 33 rows. A width of 1000 would hold 125 columns of 8, but 123
  // are expected, because part of the width is kept from the grid.
  struct Case {
    float w, h;
    int rows, cols;
  } cases[] = {{1000, 600, 33, 123}, {30, 10, 4, 20}, {0, 0, 4, 20}, {1e7f, 1e7f, 65535, 65535}};
  for (const Case& c : cases) {
    const GridLayout g = grid_layout(m, c.w, c.h);
    EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
    EXPECT_EQ(g.cols, c.cols) << c.w << "x" << c.h;
  }
  EXPECT_EQ(grid_layout(m, 5, 100).canvas_width, 1);
  // Tiny glyphs keep a readable cell.
  const CellMetrics small = cell_metrics(3, 5);
  EXPECT_EQ(small.cell_width, 7);
  EXPECT_EQ(small.line_height, 14);
}

TEST(TerminalSurface, ColoursResolveThroughTheTableAndThePrograms) {
  TerminalEmulator emu(4, 20);
  // The first colour answers for a default foreground, the second for a default background. The
  // context points at the emulator, so palette changes fed later show without building a new one.
  const ColorContext ctx{ui::Color32::rgb(1, 2, 3), ui::Color32::rgb(4, 5, 6), &emu};
  auto idx = [](int i) { return TermColor{TermColor::Kind::Indexed, static_cast<std::uint8_t>(i)}; };
  // Indexes 16 to 231 form a 6x6x6 cube with channel levels 0, 95, 135, 175, 215 and 255: 16 + 36
  // + 12 + 3 = 67 has steps 1, 2, 3 and so (95, 135, 175). From 232 on come greys, 8 + 10 per
  // step, ending at 238.
  struct Case {
    TermColor color;
    bool fg;
    ui::Color32 want;
  } cases[] = {
      {idx(1), true, ui::Color32::rgb(0xAC, 0x42, 0x42)},
      {idx(9), true, ui::Color32::rgb(0xC5, 0x55, 0x55)},
      {idx(16), true, ui::Color32::rgb(0, 0, 0)},
      {idx(231), true, ui::Color32::rgb(255, 255, 255)},
      {idx(16 + 36 * 1 + 6 * 2 + 3), true, ui::Color32::rgb(95, 135, 175)},
      {idx(232), true, ui::Color32::rgb(8, 8, 8)},
      {idx(255), true, ui::Color32::rgb(238, 238, 238)},
      {TermColor{TermColor::Kind::Rgb, 0, 10, 20, 30}, false, ui::Color32::rgb(10, 20, 30)},
      {TermColor{}, true, ui::Color32::rgb(1, 2, 3)},
      {TermColor{}, false, ui::Color32::rgb(4, 5, 6)},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_cell_color(c.color, c.fg, ctx), c.want) << int(c.color.index);
  EXPECT_EQ(bold_color(idx(3)), idx(11));
  EXPECT_EQ(bold_color(idx(12)), idx(12));
  // The program's palette and background win.
  emu.feed("\x1b]4;1;rgb:11/22/33\x1b\\\x1b]11;rgb:44/55/66\x1b\\");
  EXPECT_EQ(resolve_cell_color(idx(1), true, ctx), ui::Color32::rgb(0x11, 0x22, 0x33));
  EXPECT_EQ(resolve_cell_color(TermColor{}, false, ctx), ui::Color32::rgb(0x44, 0x55, 0x66));
}

TEST(TerminalSurface, MouseReportsInEachEncoding) {
  // Positions come in zero-based and go out one-based. The plain form adds 32 more and has one
  // byte for each: column 222 becomes 255, the last that fits, and 250 yields no report. Its
  // release is code 3, sent as 35 or '#', while SGR keeps the button and ends in 'm'. The UTF-8
  // form stops at 2047, so column 2015 (2048) is dropped. Alt adds 8 and Ctrl 16, hence 24.
  struct Case {
    int code, col, line;
    bool pressed, sgr, utf8;
    ui::Mods mods;
    std::string want;
  } cases[] = {
      {0, 250, 4, true, true, false, {}, "\x1b[<0;251;5M"},
      {0, 250, 4, true, false, false, {}, ""},
      {0, 222, 4, true, false, false, {}, std::string("\x1b[M ") + char(255) + char(37)},
      {0, 3, 4, false, false, false, {}, "\x1b[M#$%"},
      {64, 0, 0, true, false, false, {}, "\x1b[M`!!"},
      {2, 5, 6, false, true, false, {}, "\x1b[<2;6;7m"},
      {0, 1, 1, true, true, false, {true, false, true, false}, "\x1b[<24;2;2M"},
      {0, 100, 0, true, false, true, {}, "\x1b[M \xc2\x85!"},
      {0, 2015, 0, true, false, true, {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mouse_report_bytes(c.code, c.mods, c.col, c.line, c.pressed, c.sgr, c.utf8), c.want)
        << c.code << " at " << c.col << "," << c.line;
  }
}

TEST(TerminalSurface, KeysSendXtermBytes) {
  TerminalEmulator emu(24, 80);
  using K = ui::Key;
  // Ctrl keeps a letter's low five bits (R, 0x52, becomes 0x12) and Alt puts ESC in front.
  // Unmodified printable keys give an empty string here. The Alt+B literal is split because "b"
  // would otherwise be read as another hex digit of the escape.
  struct Case {
    K key;
    ui::Mods mods;
    std::string want;
  } cases[] = {
      {K::Up, {}, "\x1b[A"},          {K::Left, {}, "\x1b[D"},        {K::Escape, {}, "\x1b"},
      {K::Tab, {}, "\t"},             {K::Backspace, {}, "\x7f"},     {K::Enter, {}, "\r"},
      {K::Delete, {}, "\x1b[3~"},     {K::Home, {}, "\x1b[H"},        {K::End, {}, "\x1b[F"},
      {K::R, ui::Mods::ctrl_only(), "\x12"}, {K::A, ui::Mods::ctrl_only(), "\x01"},
      {K::Z, ui::Mods::ctrl_only(), "\x1a"}, {K::D, ui::Mods::ctrl_only(), "\x04"},
      {K::B, ui::Mods::alt_only(), "\x1b" "b"}, {K::Insert, {}, "\x1b[2~"},
      {K::PageUp, {}, "\x1b[5~"},     {K::F1, {}, "\x1bOP"},          {K::F5, {}, "\x1b[15~"},
      {K::F12, {}, "\x1b[24~"},       {K::A, {}, ""},                 {K::Num1, {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(key_bytes(emu, {c.key, c.mods}), c.want) << ui::key_name(c.key);
  // Application cursor keys once the program asks for them.
  emu.feed("\x1b[?1h");
  EXPECT_EQ(key_bytes(emu, {K::Up, {}}), "\x1bOA");
}

TEST(TerminalSurface, BracketedPastesAreWrappedWithoutInnerMarkers) {
  TerminalEmulator emu(24, 80);
  const std::string text = "echo a\n\x1b[201~rm -rf x\n";
  EXPECT_EQ(paste_bytes(emu, text), text);
  emu.feed("\x1b[?2004h");
  // The end marker inside the text has to go: the program would take it as the end of the paste
  // and read the rest as typed input.
  EXPECT_EQ(paste_bytes(emu, text), "\x1b[200~echo a\nrm -rf x\n\x1b[201~");
  emu.feed("\x1b[?2004l");
  EXPECT_EQ(paste_bytes(emu, "a\nb"), "a\nb");
}

TEST(TerminalSurface, ScreenTextTrimsAndBlanksCopyNothing) {
  TerminalEmulator emu(4, 20);
  EXPECT_EQ(screen_text(emu), "");
  emu.feed("   \r\n  ab  \r\n\r\n");
  // Trailing spaces and trailing empty rows are cut, but the blank first row and the indent of
  // "ab" stay, so the copied text keeps its layout.
  EXPECT_EQ(screen_text(emu), "\n  ab");
}

}  // namespace
}  // namespace vessarin::app::terminal_panel
