// The libvterm adapter: sequences cut anywhere, bad UTF-8, the scroll-back
// kept by us, the alternate screen, selections, answers and overrides.
#include <gtest/gtest.h>

#include "terminal/emulator.hpp"

namespace vessarin::terminal {
namespace {

// Splits one mixed stream at each inner byte position, so a cut falls inside an escape sequence,
// inside a multi-byte character and inside the colour command. Each half goes in as its own feed
// call, so the emulator has to carry unfinished input from one call to the next.
TEST(TerminalEmulatorTest, SequencesCutAtAnyByteDrawTheSame) {
  const std::string bytes = "\x1b[31mred\x1b[0m \xe2\x94\x82 caf\xc3\xa9 \xe4\xb8\xad\r\n\x1b[?1007h\x1b]11;#102030\x07";
  TerminalEmulator whole(4, 20);
  whole.feed(bytes);
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    TerminalEmulator split(4, 20);
    split.feed(bytes.substr(0, cut));
    split.feed(bytes.substr(cut));
    EXPECT_EQ(split.visible_lines(), whole.visible_lines()) << cut;
    EXPECT_TRUE(split.alternate_scroll()) << cut;
    // The hex pairs 10, 20 and 30 of the background command are 16, 32 and 48 in decimal.
    EXPECT_EQ(split.color_override(TerminalEmulator::kColorBackground), (std::array<std::uint8_t, 3>{16, 32, 48}));
  }
  EXPECT_EQ(whole.line_text(0), "red \u2502 caf\u00e9 \u4e2d");
  EXPECT_EQ(whole.cell(0, 0).style.fg, (TermColor{TermColor::Kind::Indexed, 1}));
  // Counting from 0, "red", the bar, "café" and three spaces fill columns 0 to 10, so the wide
  // character starts at 11. Its second half, column 12, is a cell of width 0.
  EXPECT_EQ(whole.cell(0, 11).width, 2);
  EXPECT_EQ(whole.cell(0, 12).width, 0);
}

TEST(TerminalEmulatorTest, InvalidUtf8AndZeroSizes) {
  // Sizes below one are raised to one, here and in resize, so a grid has at least one cell.
  TerminalEmulator e(0, 0);
  EXPECT_EQ(e.rows(), 1);
  e.resize(3, 10);
  e.feed("a\xff\xfe\xc3(b\xe2\x82");
  e.feed("\r\nok");
  EXPECT_EQ(e.line_text(1), "ok");
  e.resize(0, 0);
  EXPECT_EQ(e.cols(), 1);
}

TEST(TerminalEmulatorTest, HistoryKeptCompactlyNoneOnTheAlternateScreen) {
  TerminalEmulator e(5, 200, 10'000);
  std::string lines;
  for (int i = 0; i < 20'000; ++i) lines += std::string(190, static_cast<char>('a' + i % 26)) + "\r\n";
  e.feed(lines);
  EXPECT_EQ(e.history_size(), 10'000u);
  // 10,000 rows of 200 columns are 2,000,000 cells, so 16 MiB leaves a little over 8 bytes for a
  // cell.
  EXPECT_LT(e.history_bytes(), 16u << 20);
  // Negative line numbers count back into the history, -1 being the newest line there. 19,995 % 26
  // is 1, so that line is made of "b".
  EXPECT_EQ(e.line_text(-1), std::string(190, static_cast<char>('a' + 19'995 % 26)));  // four lines and the cursor's are on the screen
  // A scrolled-back view stays on its lines while output arrives.
  EXPECT_EQ(e.scroll_lines(100), 100u);
  e.feed("more\r\n");
  // The new line pushed one more into the history, so the offset grows from 100 to 101 to keep the
  // same text in view.
  EXPECT_EQ(e.display_offset(), 101u);
  EXPECT_EQ(e.scroll_lines(-1000), 0u);
  e.feed("\x1b[?1049h");
  EXPECT_TRUE(e.alternate_screen());
  for (int i = 0; i < 50; ++i) e.feed("x\r\n");
  EXPECT_EQ(e.history_size(), 10'000u);
  e.feed("\x1b[?1049l");
  // A taller screen takes lines back from the history.
  TerminalEmulator g(3, 10);
  // Three rows hold 3, 4 and 5, which leaves 1 and 2 in the history until the resize to five rows
  // brings both back.
  g.feed("1\r\n2\r\n3\r\n4\r\n5");
  EXPECT_EQ(g.history_size(), 2u);
  g.resize(5, 10);
  EXPECT_EQ(g.history_size(), 0u);
  EXPECT_EQ(g.line_text(0), "1");
  EXPECT_EQ(g.line_text(4), "5");
}

TEST(TerminalEmulatorTest, SelectionsAnswersModesAndEncoders) {
  TerminalEmulator e(4, 30);
  e.feed("foo(bar) baz|qux\r\nsecond line");
  struct Case {
    Selection sel;
    std::string want;
  } cases[] = {
      {{SelectionType::Simple, {0, 0}, {0, 2}}, "foo"},
      {{SelectionType::Word, {0, 5}, {0, 5}}, "bar"},
      {{SelectionType::Word, {0, 13}, {0, 13}}, "qux"},
      {{SelectionType::Lines, {1, 3}, {0, 3}}, "foo(bar) baz|qux\nsecond line"},
      {{SelectionType::Block, {0, 0}, {1, 2}}, "foo\nsec"},
  };
  // Points are row and column from 0, and the end cell is included. Words stop at brackets and at
  // "|", a Lines selection may be given end first, and Block takes columns 0 to 2 of each row.
  for (const auto& c : cases) {
    e.set_selection(c.sel);
    EXPECT_EQ(e.selection_text(), c.want);
  }
  e.clear_selection();
  EXPECT_FALSE(e.selection_text());

  e.feed("\x1b[6n\x1b[18t\x1b[14t");
  // The cursor stands after the 11 characters of "second line", so it reports row 2, column 12,
  // counted from 1. Then come the size in cells, 4 by 30, and a pixel size of zero.
  EXPECT_EQ(e.take_answers(), "\x1b[2;12R\x1b[8;4;30t\x1b[4;0;0t");
  e.feed("\x1b]10;?\x07\x1b]52;c;?\x07");  // colour and clipboard queries: no answer
  EXPECT_EQ(e.take_answers(), "");
  e.feed("\x1b]4;1;rgb:ff/00/80\x07");
  EXPECT_EQ(e.color_override(1), (std::array<std::uint8_t, 3>{255, 0, 128}));
  // Command 104 without an index drops the palette overrides, so colour 1 has none again.
  e.feed("\x1b]104\x07\x1b]2;title\x07");
  EXPECT_FALSE(e.color_override(1));
  EXPECT_EQ(e.title(), "title");

  e.feed("\x1b[?1002h\x1b[?1006h");
  EXPECT_EQ(e.mouse_mode(), MouseMode::Drag);
  // Drag mode reports motion only while a button is down, so this move sends nothing. It still
  // sets the position for the press below: row 4, column 250 goes out as 251;5, not limited to the
  // 30 columns of the grid.
  EXPECT_EQ(e.encode_mouse_move(4, 250, {}), "");
  EXPECT_EQ(e.encode_mouse_button(1, true, {}), "\x1b[<0;251;5M");
  EXPECT_EQ(e.encode_key(TermKey::Up, {}), "\x1b[A");
  e.feed("\x1b[?1h");
  EXPECT_EQ(e.encode_key(TermKey::Up, {}), "\x1bOA");
  // Control with a letter keeps its low five bits: "c" is 0x63, which gives 0x03.
  EXPECT_EQ(e.encode_char(U'c', {false, false, true}), "\x03");
  e.feed("\x1b[?2004h");
  EXPECT_EQ(e.encode_paste("p"), "\x1b[200~p\x1b[201~");
  EXPECT_EQ(e.take_answers(), "");  // encoders leave no answers behind
  e.feed("\x1b[?25l\x1b[4 q");
  EXPECT_FALSE(e.cursor().visible);
  EXPECT_EQ(e.cursor().shape, CursorShape::Underline);
}

// A full reset (ESC c) leaves no mode a program asked for behind, ours or
// libvterm's, wherever the output is cut; modes set after it hold.
TEST(TerminalEmulatorTest, AFullResetClearsEveryModeSetBeforeIt) {
  const std::string set = "\x1b[?1007h\x1b[?1006h\x1b[?1005h\x1b[?2004h\x1b[?1000h\x1b[?1h";
  // The literal is in two parts because "c" is a hex digit and would otherwise be read as part of
  // the \x1b escape.
  const std::string bytes = set + "\x1b" "c";
  // Both ends are included, so one of the two calls may be empty. The cut just before the last
  // byte parts ESC from its "c".
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    TerminalEmulator e(4, 30);
    e.feed(bytes.substr(0, cut));
    e.feed(bytes.substr(cut));
    EXPECT_FALSE(e.alternate_scroll()) << cut;
    EXPECT_FALSE(e.mouse_sgr()) << cut;
    EXPECT_FALSE(e.mouse_utf8()) << cut;
    EXPECT_FALSE(e.bracketed_paste()) << cut;
    EXPECT_EQ(e.mouse_mode(), MouseMode::None) << cut;
    // The cursor key mode is checked through the encoder: had it survived the reset, Up would give
    // ESC O A.
    EXPECT_EQ(e.encode_key(TermKey::Up, {}), "\x1b[A") << cut;
  }
  TerminalEmulator after(4, 30);
  after.feed("\x1b[?1000h\x1b" "c\x1b[?2004h\x1b[?1006h\x1b[?1002h");
  EXPECT_EQ(after.mouse_mode(), MouseMode::Drag);
  EXPECT_TRUE(after.bracketed_paste());
  EXPECT_TRUE(after.mouse_sgr());
  EXPECT_FALSE(after.alternate_scroll());
  // ESC inside a longer sequence is not a reset.
  after.feed("\x1b[c");
  EXPECT_TRUE(after.bracketed_paste());
}

}  // namespace
}  // namespace vessarin::terminal
