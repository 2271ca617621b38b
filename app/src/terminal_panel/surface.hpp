// The terminal surface: the body of the console's Terminal tab. Every frame
// it draws the active tab's emulator as a grid of character cells with a
// scrollbar, keeps the emulator's and the pseudo-terminal's size in step with
// the space it is given, and turns the operator's keys, text, pastes, mouse
// and wheel into the bytes a terminal sends: through the emulator's key
// encoders (so application cursor keys, control letters, Alt as an ESC
// prefix and the function keys reach readline, less and vim as xterm sends
// them), mouse reports in the program's encoding, or local scroll-back and
// selection when the program does not take the mouse (or Shift is held).
//
// The pieces below draw_terminal_canvas are plain functions over a session
// so that the tab menu and the tests reach them too.
// The console around it (its header, console tabs, Tasks) is `console.hpp`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/panel.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"

namespace vessarin::app::terminal_panel {

// Cell size from the laid-out "W" of the grid's font.
struct CellMetrics {
  float cell_width = 7;
  float line_height = 14;
};
CellMetrics cell_metrics(float glyph_width, float glyph_height);
// The metrics of the monospace font at `font_size` points.
CellMetrics font_cell_metrics(float font_size);

// Rows and columns for a space of `width` × `height` points, and the width of
// the canvas (the rest, 10 points, is the scrollbar strip).
struct GridLayout {
  std::uint16_t rows = 4;
  std::uint16_t cols = 20;
  float canvas_width = 1;
};
inline constexpr float kScrollbarWidth = 10;
// Points of scrolling one wheel notch makes (the toolkit counts notches).
inline constexpr float kWheelNotchPoints = 40;
GridLayout grid_layout(CellMetrics metrics, float width, float height);

// What a cell's colours resolve against.
struct ColorContext {
  ui::Color32 default_fg;
  ui::Color32 default_bg;
  const terminal::TerminalEmulator* overrides = nullptr;  // the program's colours, when any
};
// The display colour of a cell colour (foreground or background role for
// the default colour); the program's colour overrides win.
ui::Color32 resolve_cell_color(const terminal::TermColor& color, bool foreground, const ColorContext& context);
// The bold rule: a default foreground becomes the bright foreground, indexed
// 0 to 7 become 8 to 15.
terminal::TermColor bold_color(const terminal::TermColor& color);
inline constexpr ui::Color32 kBrightForeground = ui::Color32::rgb(0xF8, 0xF8, 0xF8);

// ---- helpers on a live session (nothing without one; the engine's
// terminal::write_to_pty and terminal::scroll_to_bottom are the others) ----
// What the operator sends: the selection goes, the view returns to the live
// screen and the wheel's remainder is forgotten before the bytes are written.
void send_input(terminal::TerminalSession& session, std::string_view bytes);
// Scrolls the view by n lines (positive into the history); on the alternate
// screen with alternate scroll on, sends |n| cursor-up or cursor-down keys
// to the program instead.
void scroll_lines(terminal::TerminalSession& session, long n);
std::optional<std::string> selection_text(terminal::TerminalSession& session);
// Puts the selection on the clipboard; false without one.
bool copy_selection(terminal::TerminalSession& session, ui::Context& ctx);
// The selection, or else the visible screen (nothing when it is all blanks).
void copy_selection_or_screen(terminal::TerminalSession& session, ui::Context& ctx);
// The visible screen's text, rows right-trimmed and joined by "\n"; empty
// when the screen holds only blanks.
std::string screen_text(const terminal::TerminalEmulator& emulator);
// The clipboard's text sent as a paste; an empty or failed read sends nothing.
void paste_from_clipboard(terminal::TerminalSession& session);
void clear_screen_and_scrollback(terminal::TerminalSession& session);
// The bytes of a paste: unchanged, or with bracketed paste on wrapped in the
// bracket markers after every marker inside the text is removed (so pasted
// text cannot end the bracket early and run as typed commands).
std::string paste_bytes(terminal::TerminalEmulator& emulator, std::string_view text);
// A mouse report in the program's encoding: SGR, else the normal form
// (UTF-8 widened when asked for); empty when the normal form cannot carry
// the cell. `code` is the button code before the modifiers are added.
std::string mouse_report_bytes(int code, ui::Mods mods, int col, int line, bool pressed, bool sgr, bool utf8);
void send_mouse_report(terminal::TerminalSession& session, int code, ui::Mods mods, int col, int line, bool pressed);
// The bytes a key press sends (empty: the key sends nothing). Ctrl+C is not
// handled here: it copies a selection first.
std::string key_bytes(terminal::TerminalEmulator& emulator, const ui::KeyPress& press);

// The places of the tab menus beside the grid: the toolbar row, the notice
// row above the grid, and the canvas' context menu (opened by a secondary
// click on the grid). Each may be empty.
struct SurfaceSlots {
  std::function<void(ui::Context&)> toolbar_row;
  std::function<void(ui::Context&)> notice_row;
  std::function<void(ui::Context&, terminal::TerminalSession&)> context_menu;
};

// Draws the active tab into the rest of the current region and handles its
// input. `workspace` absent: only the hint to open one.
void draw_terminal_canvas(ui::Context& ctx, terminal::TerminalPanel& panel,
                          const std::optional<std::filesystem::path>& workspace, bool suppress_focus_outline,
                          const SurfaceSlots& slots = {});

// The start-up overlay's text for a live session that has received nothing.
std::string startup_overlay_text(terminal::LiveTerminal& live);

}  // namespace vessarin::app::terminal_panel
