// The terminal emulator of one tab over libvterm: libvterm parses the
// program's output and keeps the screen; the scroll-back is kept here, line
// by line as text and attribute runs (a full line is a few hundred bytes,
// not a cell array), filled from the lines libvterm pushes off the top of the
// main screen and handed back when the screen grows taller. The alternate
// screen keeps no history.
//
// On top of the screen: the view's display offset into the history, the
// selection (simple, block, word, lines) and its text, the modes a surface
// reads (mouse reporting, alternate screen, alternate scroll, cursor), the
// colours programs set (OSC 4, 10, 11, 12 and their resets), and the answers
// the program asked for (device status, size reports), waiting to be written
// back. The key, paste and mouse encoders are libvterm's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::terminal {

// A colour as a program gives it: the default, one of the 256 indexed
// colours, or direct RGB.
struct TermColor {
  enum class Kind : std::uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint8_t index = 0;
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TermColor&) const = default;
};

struct CellStyle {
  TermColor fg;
  TermColor bg;
  bool bold = false;
  bool italic = false;
  bool blink = false;
  bool inverse = false;
  bool strike = false;
  bool hidden = false;
  std::uint8_t underline = 0;  // 0 none, 1 single, 2 double, 3 curly
  bool operator==(const CellStyle&) const = default;
};

struct Cell {
  std::u32string chars;  // the base character and its combining marks; empty for a blank
  std::uint8_t width = 1;  // 2 for a wide character, 0 for the spacer after one
  CellStyle style;
};

enum class MouseMode : std::uint8_t { None, Click, Drag, Motion };
enum class CursorShape : std::uint8_t { Block, Underline, Beam };

struct CursorState {
  int row = 0;  // on the live screen
  int col = 0;
  bool visible = true;
  CursorShape shape = CursorShape::Block;
};

// A point of the grid: the line relative to the live screen (0 is its top
// row, negative lines are history, -1 the newest), the column, and the half
// of the cell the pointer was in.
struct GridPoint {
  int line = 0;
  int col = 0;
  bool right = false;
  bool operator==(const GridPoint&) const = default;
};

enum class SelectionType : std::uint8_t { Simple, Block, Word, Lines };

struct Selection {
  SelectionType type = SelectionType::Simple;
  GridPoint start;
  GridPoint end;
};

// The characters that end a word for word selection.
inline constexpr std::u32string_view kWordSeparators = U",\u2502`|:\"' ()[]{}<>\t";

// Keys libvterm encodes for the program.
enum class TermKey : std::uint8_t {
  Enter, Tab, Backspace, Escape, Up, Down, Left, Right, Insert, Delete, Home, End, PageUp, PageDown,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

struct KeyMods {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

class TerminalEmulator {
 public:
  static constexpr std::size_t kDefaultScrollback = 10'000;

  TerminalEmulator(int rows, int cols, std::size_t scrollback_limit = kDefaultScrollback);
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  // Parses the program's output; a sequence may be cut at any byte.
  void feed(std::string_view bytes);
  // The answers the program's queries produced since the last call.
  std::string take_answers();

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // A size of 0 is taken as 1.
  void resize(int rows, int cols);

  std::size_t history_size() const { return history_count_; }
  std::size_t display_offset() const { return display_offset_; }
  // Clamped to 0 .. history_size().
  void set_display_offset(std::size_t offset);
  // Moves the view by n lines, positive into the history; returns the offset.
  std::size_t scroll_lines(long n);
  // Forgets the whole history; the view returns to the live screen.
  void clear_history();

  // The cell at a point (see GridPoint); out of range gives a blank.
  Cell cell(int line, int col) const;
  // The text of one line with its trailing blanks removed.
  std::string line_text(int line) const;
  // The rows in view, top to bottom, each as line_text.
  std::vector<std::string> visible_lines() const;

  CursorState cursor() const;
  MouseMode mouse_mode() const { return mouse_mode_; }
  bool alternate_screen() const { return alt_screen_; }
  bool alternate_scroll() const { return alt_scroll_; }
  // How mouse reports are written (modes 1006 and 1005), and whether the
  // program asked for pastes in brackets (mode 2004).
  bool mouse_sgr() const { return mouse_sgr_; }
  bool mouse_utf8() const { return mouse_utf8_; }
  bool bracketed_paste() const { return bracketed_paste_; }
  std::string title() const { return title_; }

  // Colours the program set: index 0..255, then foreground, background, cursor.
  static constexpr std::size_t kColorForeground = 256, kColorBackground = 257, kColorCursor = 258;
  std::optional<std::array<std::uint8_t, 3>> color_override(std::size_t which) const;

  void set_selection(Selection selection) { selection_ = selection; }
  void clear_selection() { selection_.reset(); }
  const std::optional<Selection>& selection() const { return selection_; }
  // The selected text, word and line selections widened to whole words and
  // lines; none without a selection or when it is empty.
  std::optional<std::string> selection_text() const;
  bool selection_contains(int line, int col) const;

  // Encoders: the bytes to send to the program for a key, a character, a
  // paste (bracketed when the program asked for it) and the mouse.
  std::string encode_key(TermKey key, KeyMods mods);
  std::string encode_char(char32_t c, KeyMods mods);
  std::string encode_paste(std::string_view text);
  std::string encode_mouse_move(int row, int col, KeyMods mods);
  std::string encode_mouse_button(int button, bool pressed, KeyMods mods);

  // Bytes held by the history (for the memory bound).
  std::size_t history_bytes() const;

  struct Impl;

 private:
  friend struct Impl;
  struct HistoryLine;

  void push_history(int cols, const void* cells);  // libvterm cells
  bool pop_history(int cols, void* cells);
  void feed_piece(std::string_view bytes);
  void apply_osc(std::string_view command);
  void apply_private_modes(std::string_view params, bool on);
  void reset_private_modes();
  const HistoryLine* history_line(std::size_t newest_first) const;
  Cell history_cell(const HistoryLine& line, int col) const;
  std::pair<int, int> word_bounds(int line, int col) const;

  std::unique_ptr<Impl> impl_;
  int rows_;
  int cols_;
  std::size_t scrollback_limit_;
  // A ring of history lines; history_head_ is the oldest.
  std::vector<HistoryLine> history_;
  std::size_t history_head_ = 0;
  std::size_t history_count_ = 0;
  std::size_t display_offset_ = 0;
  std::optional<Selection> selection_;
  MouseMode mouse_mode_ = MouseMode::None;
  bool alt_screen_ = false;
  bool alt_scroll_ = false;
  bool mouse_sgr_ = false;
  bool mouse_utf8_ = false;
  bool bracketed_paste_ = false;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::Block;
  std::string title_;
  std::string answers_;
  std::string carry_;  // an unfinished character or sequence, fed with the next bytes
  std::array<std::optional<std::array<std::uint8_t, 3>>, 259> colors_{};
};

}  // namespace vessarin::terminal
