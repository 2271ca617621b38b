/*
 * Draws one terminal session as a grid of fixed-size cells and turns mouse, wheel, key and paste
 * input into bytes for its pty. draw_terminal_canvas runs the frame: toolbar and notice rows, grid
 * size, keyboard focus, pointer, keys, then painting and the scrollbar. Input is handled before
 * the grid is painted, so a scroll or selection made by it shows in the same frame. The pointer
 * goes either to the program as mouse reports or to local selection and scrolling, depending on
 * the program's mouse mode and Shift. The live terminal's display_offset follows the emulator's
 * own offset, and painting, hit-testing and the scrollbar read it, so code that moves one has to
 * update the other.
 */
#include "terminal_panel/surface.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::app::terminal_panel {

using terminal::Cell;
using terminal::TermColor;
using terminal::TerminalEmulator;
using terminal::TerminalSession;

namespace {

constexpr ui::Color32 kErrorColor = ui::Color32::rgb(0xFF, 0x6B, 0x6B);

// Entries 0 to 7 are the normal colours and 8 to 15 their bright forms in the same order;
// bold_color relies on that distance of 8.
constexpr std::array<ui::Color32, 16> kAnsi = {
    ui::Color32::rgb(0x18, 0x18, 0x18), ui::Color32::rgb(0xAC, 0x42, 0x42), ui::Color32::rgb(0x90, 0xA9, 0x59),
    ui::Color32::rgb(0xF4, 0xBF, 0x75), ui::Color32::rgb(0x6A, 0x9F, 0xB5), ui::Color32::rgb(0xAA, 0x75, 0x9F),
    ui::Color32::rgb(0x75, 0xB5, 0xAA), ui::Color32::rgb(0xD8, 0xD8, 0xD8), ui::Color32::rgb(0x6B, 0x6B, 0x6B),
    ui::Color32::rgb(0xC5, 0x55, 0x55), ui::Color32::rgb(0xAA, 0xC4, 0x74), ui::Color32::rgb(0xFE, 0xCA, 0x88),
    ui::Color32::rgb(0x82, 0xB8, 0xC8), ui::Color32::rgb(0xC2, 0x8C, 0xB8), ui::Color32::rgb(0x93, 0xD3, 0xC3),
    ui::Color32::rgb(0xF8, 0xF8, 0xF8),
};

// A cell can hold several code points, for example a letter with combining marks; they are joined
// in order into one piece of text.
std::string utf8_of(const std::u32string& chars) {
  std::string out;
  for (char32_t c : chars) text::append_utf8(out, c);
  return out;
}

// Super counts as Ctrl for the terminal. The two structs order their fields differently, so the
// values are passed by position with care: shift, alt, ctrl here, but ctrl, shift, alt, super in
// current_mods.
terminal::KeyMods term_mods(ui::Mods mods) { return {mods.shift, mods.alt, mods.ctrl || mods.super}; }

ui::Mods current_mods() {
  const ImGuiIO& io = ImGui::GetIO();
  return {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};
}

// An empty result means the key has no terminal key of its own. key_bytes and the Alt handling in
// send_terminal_keys use that to tell character keys from named ones.
std::optional<terminal::TermKey> term_key(ui::Key key) {
  using K = ui::Key;
  using T = terminal::TermKey;
  switch (key) {
    case K::Enter: return T::Enter;
    case K::Tab: return T::Tab;
    case K::Backspace: return T::Backspace;
    case K::Escape: return T::Escape;
    case K::Up: return T::Up;
    case K::Down: return T::Down;
    case K::Left: return T::Left;
    case K::Right: return T::Right;
    case K::Insert: return T::Insert;
    case K::Delete: return T::Delete;
    case K::Home: return T::Home;
    case K::End: return T::End;
    case K::PageUp: return T::PageUp;
    case K::PageDown: return T::PageDown;
    default: break;
  }
  // Mapped by distance from F1, so both enums must keep F1 to F12 consecutive: F5 is 4 past F1 on
  // either side.
  if (key >= K::F1 && key <= K::F12) {
    return static_cast<T>(static_cast<int>(T::F1) + static_cast<int>(key) - static_cast<int>(K::F1));
  }
  return std::nullopt;
}

// The character a key stands for when a modifier turns it into a control
// byte or an ESC-prefixed character (without one it arrives as text).
std::optional<char32_t> key_char(ui::Key key, bool shift) {
  using K = ui::Key;
  if (key >= K::A && key <= K::Z) {
    const char32_t base = shift ? U'A' : U'a';
    return base + static_cast<char32_t>(static_cast<int>(key) - static_cast<int>(K::A));
  }
  // Shift is ignored for digits, because the shifted character depends on the keyboard layout.
  if (key >= K::Num0 && key <= K::Num9) return U'0' + static_cast<char32_t>(static_cast<int>(key) - static_cast<int>(K::Num0));
  switch (key) {
    case K::Space: return U' ';
    case K::Grave: return U'`';
    case K::Slash: return U'/';
    default: return std::nullopt;
  }
}

void remove_all(std::string& text, std::string_view marker) {
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, marker.size());
}

// Per-canvas pointer state kept between frames.
struct PointerState {
  bool pressed_plain = false;  // a primary press that may become a drag
  // Set once a drag has started a selection; the release then keeps that selection instead of
  // clearing it.
  bool dragging = false;
};

// An exit code takes precedence over a signal, and a terminal without a child counts as running.
std::string status_text(terminal::LiveTerminal& live) {
  if (!live.child) return "running";
  // The panel's drain reaps the child; poll_exit keeps the status once known.
  const std::optional<platform::PtyExit> exit = live.child->poll_exit();
  if (!exit) return "running";
  if (exit->code) return "exited " + std::to_string(*exit->code);
  if (exit->signal) return "exited signal " + std::to_string(*exit->signal);
  return "exited";
}

// The right and bottom edges are excluded, so a point on the border shared by canvas and scrollbar
// strip belongs to the strip alone.
bool inside(const ui::Rect& r, ImVec2 p) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; }

}  // namespace

// Adds 2 points between lines and enforces minimums, so a tiny or unmeasured glyph never yields a
// zero size that the layout would divide by. A glyph of 8.4 x 16 gives a cell of 8.4 x 18; one of
// 5 x 9 gives 7 x 14.
CellMetrics cell_metrics(float glyph_width, float glyph_height) {
  return {std::max(glyph_width, 7.0f), std::max(glyph_height + 2.0f, 14.0f)};
}

CellMetrics font_cell_metrics(float font_size) {
  ImFont* font = ui::monospace_font(font_size);
  // Without a font the cell is estimated from the size: 14 points give a glyph of 8.4 x 14 and a
  // cell of 8.4 x 16.
  if (font == nullptr) return cell_metrics(font_size * 0.6f, font_size);
  const ImVec2 w = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, "W");
  return cell_metrics(w.x, w.y);
}

// Only whole cells count, with at least 20 columns and 4 rows however small the space, so the grid
// can be larger than the canvas and drawing must clip it. With lines of 16 points, a height of 100
// gives 6 rows, while 50 would give 3 and is raised to 4.
GridLayout grid_layout(CellMetrics metrics, float width, float height) {
  GridLayout out;
  const double cols = std::floor(std::max(width - kScrollbarWidth, 40.0f) / metrics.cell_width);
  const double rows = std::floor(std::max(height, 0.0f) / metrics.line_height);
  // The clamp comes before the cast, since a value beyond 65535 would not fit the 16-bit field.
  out.cols = static_cast<std::uint16_t>(std::clamp(cols, 20.0, 65535.0));
  out.rows = static_cast<std::uint16_t>(std::clamp(rows, 4.0, 65535.0));
  // At least one point wide, because the canvas becomes an invisible button, which must not have a
  // zero size.
  out.canvas_width = std::max(width - kScrollbarWidth, 1.0f);
  return out;
}

// Bold moves the eight normal palette colours to their bright forms, so 1 becomes 9. Indices from
// 8 up, direct RGB and the default colour come back unchanged.
TermColor bold_color(const TermColor& color) {
  if (color.kind == TermColor::Kind::Indexed && color.index < 8) {
    TermColor out = color;
    out.index = static_cast<std::uint8_t>(color.index + 8);
    return out;
  }
  return color;
}

// Direct RGB is used as it is. For the default and indexed colours an override held by the
// emulator wins, then the context's defaults or the built-in palette apply.
ui::Color32 resolve_cell_color(const TermColor& color, bool foreground, const ColorContext& context) {
  switch (color.kind) {
    case TermColor::Kind::Rgb: return ui::Color32::rgb(color.r, color.g, color.b);
    case TermColor::Kind::Default: {
      const std::size_t which = foreground ? TerminalEmulator::kColorForeground : TerminalEmulator::kColorBackground;
      if (context.overrides != nullptr) {
        if (auto rgb = context.overrides->color_override(which)) return ui::Color32::rgb((*rgb)[0], (*rgb)[1], (*rgb)[2]);
      }
      return foreground ? context.default_fg : context.default_bg;
    }
    case TermColor::Kind::Indexed: break;
  }
  const int i = color.index;
  // Overrides are looked up before the palette is computed, so they can replace any of the indexed
  // colours, the cube and the greys included.
  if (context.overrides != nullptr) {
    if (auto rgb = context.overrides->color_override(static_cast<std::size_t>(i))) {
      return ui::Color32::rgb((*rgb)[0], (*rgb)[1], (*rgb)[2]);
    }
  }
  if (i < 16) return kAnsi[static_cast<std::size_t>(i)];
  if (i < 232) {
    // Indices 16 to 231 form a 6 x 6 x 6 cube. For 208, n is 192, its digits are 5, 2 and 0, and
    // the levels come out as 255, 135 and 0.
    const int n = i - 16;
    auto level = [](int digit) { return static_cast<std::uint8_t>(digit == 0 ? 0 : 55 + 40 * digit); };
    return ui::Color32::rgb(level(n / 36), level((n / 6) % 6), level(n % 6));
  }
  // The last 24 indices are a grey ramp in steps of 10, from 8 at 232 to 238 at 255.
  const auto grey = static_cast<std::uint8_t>(8 + 10 * (i - 232));
  return ui::Color32::rgb(grey, grey, grey);
}

// Typed and pasted input drops the selection and returns the view to the live screen before it is
// written. Empty bytes do nothing at all, so callers can pass the result for a key that has no
// encoding without disturbing the selection or the scroll position.
void send_input(TerminalSession& session, std::string_view bytes) {
  if (!session.live || bytes.empty()) return;
  session.live->emulator->clear_selection();
  terminal::scroll_to_bottom(session);
  // Drops any leftover fraction of a wheel line, so the next wheel movement starts from zero.
  session.live->scroll_accumulator = 0;
  terminal::write_to_pty(session, bytes);
}

// Positive n moves back into the history, negative n towards the live screen.
void scroll_lines(TerminalSession& session, long n) {
  if (!session.live || n == 0) return;
  TerminalEmulator& emu = *session.live->emulator;
  // On the alternate screen with alternate scroll on, the program gets one cursor key per line
  // instead, up for positive n. These bytes bypass send_input, so the selection stays.
  if (emu.alternate_screen() && emu.alternate_scroll()) {
    const std::string_view one = n > 0 ? "\x1bOA" : "\x1bOB";
    std::string bytes;
    // The cap bounds the size of the string built for a single scroll.
    const long count = std::min(std::labs(n), 10'000L);
    for (long k = 0; k < count; ++k) bytes += one;
    terminal::write_to_pty(session, bytes);
    return;
  }
  // Stores the offset the emulator reports back, not the one asked for, so both stay equal.
  session.live->display_offset = emu.scroll_lines(n);
}

std::optional<std::string> selection_text(TerminalSession& session) {
  if (!session.live) return std::nullopt;
  std::optional<std::string> text = session.live->emulator->selection_text();
  // An empty selection counts as none. Otherwise copying would blank the clipboard, and Ctrl+C
  // would copy nothing instead of sending its control byte.
  if (text && text->empty()) return std::nullopt;
  return text;
}

// The result tells callers whether to fall back: Ctrl+C then sends its control byte, and
// copy_selection_or_screen takes the whole screen.
bool copy_selection(TerminalSession& session, ui::Context& ctx) {
  (void)ctx;
  const std::optional<std::string> text = selection_text(session);
  if (!text) return false;
  ImGui::SetClipboardText(text->c_str());
  return true;
}

std::string screen_text(const TerminalEmulator& emu) {
  const int rows = emu.rows(), cols = emu.cols();
  const long offset = static_cast<long>(emu.display_offset());
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    std::string line;
    // Rows are turned into emulator lines by subtracting the scroll offset, so with an offset of 3
    // the top row is line -3, in the history.
    const int at = static_cast<int>(r - offset);
    for (int c = 0; c < cols; ++c) {
      const Cell cell = emu.cell(at, c);
      // A zero-width cell is the second column of a wide character, whose text the cell before it
      // already supplied.
      if (cell.width == 0) continue;
      if (cell.chars.empty()) line += ' ';
      else line += utf8_of(cell.chars);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    lines.push_back(std::move(line));
  }
  // Blank lines inside the text are kept; the ones at the end are trimmed along with trailing
  // blanks.
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines[k];
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

// A selection wins; without one the visible screen is copied, and a blank screen leaves the
// clipboard as it was.
void copy_selection_or_screen(TerminalSession& session, ui::Context& ctx) {
  if (!session.live || copy_selection(session, ctx)) return;
  const std::string text = screen_text(*session.live->emulator);
  if (!text.empty()) ImGui::SetClipboardText(text.c_str());
}

std::string paste_bytes(TerminalEmulator& emulator, std::string_view text) {
  // A program that has not turned bracketed paste on receives the text unchanged.
  if (!emulator.bracketed_paste()) return std::string(text);
  std::string inner(text);
  remove_all(inner, "\x1b[200~");
  remove_all(inner, "\x1b[201~");
  return emulator.encode_paste(inner);
}

void paste_from_clipboard(TerminalSession& session) {
  if (!session.live) return;
  const char* text = ImGui::GetClipboardText();
  if (text == nullptr || *text == '\0') return;
  send_input(session, paste_bytes(*session.live->emulator, text));
}

// Clears the history here but leaves the visible screen to the program, which gets a form feed,
// the byte of Ctrl+L, on which shells usually clear and redraw.
void clear_screen_and_scrollback(TerminalSession& session) {
  if (!session.live) return;
  terminal::LiveTerminal& live = *session.live;
  live.emulator->clear_selection();
  live.emulator->clear_history();
  // With the history gone there is nothing left to be scrolled into, so the stored offset has to
  // return to zero as well.
  live.display_offset = 0;
  live.scroll_accumulator = 0;
  terminal::write_to_pty(session, "\x0c");
}

std::string mouse_report_bytes(int code, ui::Mods mods, int col, int line, bool pressed, bool sgr, bool utf8) {
  if (mods.shift) code += 4;
  if (mods.alt) code += 8;
  if (mods.ctrl || mods.super) code += 16;
  // The SGR form writes decimal numbers, so it has no coordinate limit, and a release keeps its
  // button code and differs only in the final letter.
  if (sgr) {
    return "\x1b[<" + std::to_string(code) + ";" + std::to_string(col + 1) + ";" + std::to_string(line + 1) +
           (pressed ? "M" : "m");
  }
  // The older form packs each coordinate plus 33 into one character. Column 222 gives 255, the
  // last value a byte holds; in UTF-8 mode 2014 gives 2047, the last that takes two bytes. Cells
  // beyond that yield no report.
  const int limit = utf8 ? 2015 : 223;
  if (col < 0 || line < 0 || col >= limit || line >= limit) return {};
  std::string out = "\x1b[M";
  // In this form a release is the fixed value 35, so it names neither the button nor the
  // modifiers.
  out += static_cast<char>(pressed ? code + 32 : 35);
  for (int value : {col, line}) {
    // 94 + 33 is 127, the last value that UTF-8 writes as a single byte; from 95 on two are
    // needed.
    if (utf8 && value > 94) text::append_utf8(out, static_cast<char32_t>(value + 33));
    else out += static_cast<char>(value + 33);
  }
  return out;
}

// Writes to the pty directly, not through send_input, so a report neither clears the selection nor
// moves the view. A cell the encoding cannot express sends nothing.
void send_mouse_report(TerminalSession& session, int code, ui::Mods mods, int col, int line, bool pressed) {
  if (!session.live) return;
  const TerminalEmulator& emu = *session.live->emulator;
  const std::string bytes = mouse_report_bytes(code, mods, col, line, pressed, emu.mouse_sgr(), emu.mouse_utf8());
  if (!bytes.empty()) terminal::write_to_pty(session, bytes);
}

// Named keys are encoded with or without modifiers. A character key is encoded only with Ctrl,
// Super or Alt held, since otherwise it also arrives as text and would be sent twice.
std::string key_bytes(TerminalEmulator& emulator, const ui::KeyPress& press) {
  const terminal::KeyMods mods = term_mods(press.mods);
  if (auto key = term_key(press.key)) return emulator.encode_key(*key, mods);
  if (!mods.ctrl && !mods.alt) return {};  // typed characters arrive as text
  // Shift selects the capital only without Ctrl: Alt+Shift+Q encodes "Q", while Ctrl+Shift+Q
  // encodes "q" with shift still set in the modifiers.
  const std::optional<char32_t> c = key_char(press.key, press.mods.shift && !mods.ctrl);
  if (!c) return {};
  return emulator.encode_char(*c, mods);
}

// Shown by draw_terminal_canvas until the first byte of output arrives. The pid is left out when
// there is no child or its pid is not positive.
std::string startup_overlay_text(terminal::LiveTerminal& live) {
  // The shell is still being started on the blocking pool.
  if (live.starting()) return "Starting\u2026";
  const std::string shell(terminal::shell_label(live.profile));
  const std::string status = status_text(live);
  const int pid = live.child ? live.child->pid() : 0;
  std::string detail = shell;
  if (pid > 0) detail += " pid " + std::to_string(pid);
  detail += " - " + status + " - " + std::to_string(live.bytes_received) + " bytes";
  return "Starting " + shell + "... (" + detail + ")";
}

namespace {

// What the drawing and hit-testing helpers share during one canvas pass. It is rebuilt each frame
// and owns nothing.
struct Frame {
  ImDrawList* dl;
  ImFont* font;
  float font_size;
  CellMetrics m;
  ImVec2 origin;
  ui::Rect canvas;
  ui::Color32 default_bg;
};

// Neighbouring cells of one row that look the same and are drawn together. `line` is the row on
// screen, not the emulator's line, and `cells` counts columns, so a wide character adds 2.
struct Run {
  int line = 0;
  int col = 0;
  int cells = 0;
  std::string text;
  ui::Color32 fg, bg;
  bool underline = false, strike = false, hidden = false;
  // Stays true while the run holds nothing but spaces and tabs, which lets drawing skip the text
  // while still painting background, underline and strike.
  bool blank = true;
};

void draw_cell_run(const Frame& f, const Run& run) {
  const float x = f.origin.x + static_cast<float>(run.col) * f.m.cell_width;
  const float y = f.origin.y + static_cast<float>(run.line) * f.m.line_height;
  const float w = static_cast<float>(run.cells) * f.m.cell_width;
  // Runs wholly outside the canvas are skipped; partly visible ones are cut by the caller's clip
  // rectangle.
  if (x >= f.canvas.x1 || y >= f.canvas.y1 || x + w <= f.canvas.x0 || y + f.m.line_height <= f.canvas.y0) return;
  // The canvas has already been filled with the default background, so only a differing one is
  // painted.
  if (!(run.bg == f.default_bg)) f.dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + f.m.line_height), run.bg.packed());
  if (!run.hidden && !run.blank) {
    f.dl->AddText(f.font, f.font_size, ImVec2(x, y), run.fg.packed(), run.text.data(), run.text.data() + run.text.size());
  }
  if (run.underline) {
    const float uy = y + f.m.line_height - 2;
    f.dl->AddRectFilled(ImVec2(x, uy - 1), ImVec2(x + w, uy), run.fg.packed());
  }
  if (run.strike) {
    const float sy = std::floor(y + f.m.line_height / 2);
    f.dl->AddRectFilled(ImVec2(x, sy), ImVec2(x + w, sy + 1), run.fg.packed());
  }
}

// Goes through the visible rows, gathers cells of equal look into runs and draws each run when the
// look changes or the row ends. This keeps the number of draw calls far below one per cell.
void draw_grid(const Frame& f, TerminalEmulator& emu, std::size_t offset, ui::Color32 default_fg) {
  const ColorContext colors{default_fg, f.default_bg, &emu};
  const int rows = emu.rows(), cols = emu.cols();
  // One column more than fits, so a cell cut by the right edge is still drawn.
  const int visible_cols =
      std::min(cols, static_cast<int>(std::ceil((f.canvas.x1 - f.canvas.x0) / f.m.cell_width)) + 1);
  for (int r = 0; r < rows; ++r) {
    if (f.origin.y + static_cast<float>(r) * f.m.line_height >= f.canvas.y1) break;
    const int line = r - static_cast<int>(offset);
    std::optional<Run> run;
    for (int c = 0; c < visible_cols; ++c) {
      const Cell cell = emu.cell(line, c);
      if (cell.width == 0) continue;
      const terminal::CellStyle& st = cell.style;
      TermColor fg_c = st.bold ? bold_color(st.fg) : st.fg;
      // Bold text in the default colour gets a brighter foreground, unless an override of the
      // default foreground exists, which then applies to bold text too.
      ui::Color32 fg = (st.bold && fg_c.kind == TermColor::Kind::Default &&
                        !emu.color_override(TerminalEmulator::kColorForeground))
                           ? kBrightForeground
                           : resolve_cell_color(fg_c, true, colors);
      ui::Color32 bg = resolve_cell_color(st.bg, false, colors);
      // Inverse and selection each swap the colours, so a selected inverse cell ends up with its
      // plain colours and still stands out from its unselected neighbours.
      if (st.inverse) std::swap(fg, bg);
      if (emu.selection_contains(line, c)) std::swap(fg, bg);
      const bool underline = st.underline != 0;
      const int width = cell.width == 2 ? 2 : 1;
      // The position check keeps runs contiguous: a wide character at column 4 makes the run end
      // at 6, and since its second half at 5 is skipped, the next cell at 6 continues it.
      const bool same = run && run->col + run->cells == c && run->fg == fg && run->bg == bg &&
                        run->underline == underline && run->strike == st.strike && run->hidden == st.hidden;
      if (!same) {
        if (run) draw_cell_run(f, *run);
        run = Run{};
        run->line = r;
        run->col = c;
        run->fg = fg;
        run->bg = bg;
        run->underline = underline;
        run->strike = st.strike;
        run->hidden = st.hidden;
      }
      if (cell.chars.empty()) {
        run->text += ' ';
      } else {
        run->text += utf8_of(cell.chars);
        if (cell.chars.front() != U' ' && cell.chars.front() != U'\t') run->blank = false;
      }
      run->cells += width;
    }
    if (run) draw_cell_run(f, *run);
  }
}

// The cursor's row refers to the live screen, so the caller draws it only when the view is not
// scrolled back. An unfocused block becomes an outline; the other shapes look the same either way.
void draw_cursor(const Frame& f, TerminalEmulator& emu, ui::Color32 color, bool focused) {
  const terminal::CursorState cur = emu.cursor();
  if (!cur.visible) return;
  const float x = f.origin.x + static_cast<float>(cur.col) * f.m.cell_width;
  const float y = f.origin.y + static_cast<float>(cur.row) * f.m.line_height;
  const float w = f.m.cell_width, h = f.m.line_height;
  switch (cur.shape) {
    case terminal::CursorShape::Underline:
      f.dl->AddRectFilled(ImVec2(x, y + h - 3), ImVec2(x + w, y + h), color.packed());
      break;
    case terminal::CursorShape::Beam:
      f.dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 2, y + h), color.packed());
      break;
    case terminal::CursorShape::Block:
      if (focused) f.dl->AddRectFilled(ImVec2(x + 1, y + 1), ImVec2(x + w - 1, y + h - 1), color.packed());
      else f.dl->AddRect(ImVec2(x + 1, y + 1), ImVec2(x + w - 1, y + h - 1), color.packed(), 0, 0, 1.2f);
      break;
  }
}

// The pointer's cell, clamped to the grid; the line relative to the live screen.
terminal::GridPoint pointer_point(const Frame& f, const TerminalEmulator& emu, std::size_t offset, ImVec2 p) {
  // With 8-point cells, a pointer 30 points into the canvas gives 3.75: column 3, right half. Row
  // 2 at a scroll offset of 5 becomes line -3. `right` lets a selection tell which side of the
  // character the pointer is on.
  const float fx = (p.x - f.canvas.x0) / f.m.cell_width;
  const float fy = (p.y - f.canvas.y0) / f.m.line_height;
  const int col = std::clamp(static_cast<int>(std::floor(fx)), 0, std::max(emu.cols() - 1, 0));
  const int row = std::clamp(static_cast<int>(std::floor(fy)), 0, std::max(emu.rows() - 1, 0));
  terminal::GridPoint out;
  out.col = col;
  out.line = row - static_cast<int>(offset);
  out.right = fx - static_cast<float>(col) > 0.5f;
  return out;
}

// Sends the program wheel, button and movement events, for a pointer over the canvas only.
void report_mouse(const Frame& f, TerminalSession& s, const ui::FrameInput& in, bool hovered, bool active) {
  TerminalEmulator& emu = *s.live->emulator;
  if (!in.pointer.position) return;
  const ImVec2 p((*in.pointer.position)[0], (*in.pointer.position)[1]);
  if (!inside(f.canvas, p)) return;
  const terminal::GridPoint at = pointer_point(f, emu, s.live->display_offset, p);
  // Lines scrolled back into the history have no position on the program's screen, so nothing is
  // reported for them.
  if (at.line < 0) return;
  const ui::Mods mods = current_mods();
  if ((hovered || active) && in.scroll_y != 0) {
    // Wheel steps are reported as presses of button 64 (up) or 65 (down) and have no release. A
    // fraction still counts as one step, and 2.6 is sent as 3.
    const int code = in.scroll_y > 0 ? 64 : 65;
    const int steps = std::max(1, static_cast<int>(std::lround(std::fabs(in.scroll_y))));
    for (int k = 0; k < steps; ++k) send_mouse_report(s, code, mods, at.col, at.line, true);
    ImGui::GetIO().MouseWheel = 0;
  }
  // The toolkit's pointer buttons are left, right, middle; the report's codes primary 0, middle 1, secondary 2.
  constexpr int kCodes[3] = {0, 2, 1};
  for (int b = 0; b < 3; ++b) {
    if (in.pointer.pressed[static_cast<std::size_t>(b)]) send_mouse_report(s, kCodes[b], mods, at.col, at.line, true);
    if (in.pointer.released[static_cast<std::size_t>(b)]) send_mouse_report(s, kCodes[b], mods, at.col, at.line, false);
  }
  const ImVec2 delta = ImGui::GetIO().MouseDelta;
  if (delta.x != 0 || delta.y != 0) {
    // 32 marks movement and is added to the button: 32 with the primary one held, 35 with none.
    // Motion mode reports every movement, Drag mode only with the primary button down.
    if (emu.mouse_mode() == terminal::MouseMode::Motion) send_mouse_report(s, 35, mods, at.col, at.line, true);
    else if (emu.mouse_mode() == terminal::MouseMode::Drag && in.pointer.down[0])
      send_mouse_report(s, 32, mods, at.col, at.line, true);
  }
}

// A triple click selects lines, a double click a word, and a drag a plain range; a single click
// that never becomes a drag clears the selection on release.
void local_selection(const Frame& f, TerminalSession& s, const ui::FrameInput& in, bool clicked, bool active,
                     PointerState& st) {
  TerminalEmulator& emu = *s.live->emulator;
  const ImVec2 p = ImGui::GetIO().MousePos;
  const terminal::GridPoint at = pointer_point(f, emu, s.live->display_offset, p);
  const int clicks = ImGui::GetIO().MouseClickedCount[0];
  if (clicked && clicks >= 3) {
    emu.set_selection({terminal::SelectionType::Lines, at, at});
    // Forgetting the press here keeps its release from being taken for a plain click, which would
    // clear the new selection at once.
    st = {};
    return;
  }
  if (clicked && (clicks == 2 || in.pointer.double_clicked[0])) {
    emu.set_selection({terminal::SelectionType::Word, at, at});
    st = {};
    return;
  }
  if (clicked) st = {true, false};
  if (active && in.pointer.down[0] && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    if (st.pressed_plain && !st.dragging) {
      // From where the button went down: the toolkit sees a drag only once
      // the pointer has moved a few points.
      const terminal::GridPoint from = pointer_point(f, emu, s.live->display_offset, ImGui::GetIO().MouseClickedPos[0]);
      emu.set_selection({terminal::SelectionType::Simple, from, at});
      st.dragging = true;
    } else if (st.dragging && emu.selection()) {
      // Only the end follows the pointer; the start stays where the drag began. If something
      // clears the selection mid-drag, such as typed input, it is not started again before the
      // next press.
      terminal::Selection sel = *emu.selection();
      sel.end = at;
      emu.set_selection(sel);
    }
  }
  if (in.pointer.released[0]) {
    if (st.pressed_plain && !st.dragging) emu.clear_selection();
    st = {};
  }
}

void draw_scrollbar(ui::Context& ctx, TerminalSession& s, const ui::Rect& strip, const ui::Rect& canvas) {
  const ui::Visuals& v = ctx.visuals();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Checked before the button is created, since an invisible button needs a non-zero size.
  if (strip.x1 - strip.x0 < 1 || strip.y1 - strip.y0 < 1) return;
  ImGui::SetCursorScreenPos(ImVec2(strip.x0, strip.y0));
  // Dragging the thumb leaves the keyboard with the grid.
  ImGui::InvisibleButton("terminal_scrollbar", ImVec2(strip.x1 - strip.x0, strip.y1 - strip.y0),
                         static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_MouseButtonLeft) | ImGuiButtonFlags_NoNavFocus);
  const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
  if (strip.x1 - strip.x0 < 2 || canvas.y1 - canvas.y0 < 8) return;
  if (hot) ui::set_cursor(ui::Cursor::PointingHand);
  dl->AddRectFilled(ImVec2(strip.x0, strip.y0), ImVec2(strip.x1, strip.y1), v.faint_bg.packed());
  dl->AddRectFilled(ImVec2(strip.x0, strip.y0), ImVec2(strip.x0 + 1, strip.y1), v.noninteractive.bg_stroke.color.packed());
  TerminalEmulator& emu = *s.live->emulator;
  const double screen = std::max(emu.rows(), 1);
  const double history = static_cast<double>(emu.history_size());
  // Limited to the history, so an offset larger than it cannot push the thumb beyond the track.
  const double offset = std::min(static_cast<double>(s.live->display_offset), history);
  const double height = canvas.y1 - canvas.y0;
  // The thumb's share of the track is the screen's share of all lines: 24 rows with 72 lines of
  // history on a 400-point track give 100 points. It never gets shorter than 18, so it can still
  // be grabbed.
  const double thumb = std::clamp(screen / (history + screen) * height, 18.0, std::max(height, 18.0));
  const double travel = std::max(height - thumb, 0.0);
  // An offset of 0 puts the thumb at the bottom, and the full history puts it at the top.
  const double fraction = history > 0 ? 1.0 - offset / history : 1.0;
  const double top = canvas.y0 + std::clamp(fraction, 0.0, 1.0) * travel;
  const ui::Color32 fill = ui::scale_color(v.selection_bg, hot ? 0.85f : 0.45f);
  dl->AddRectFilled(ImVec2(strip.x0 + 1.5f, static_cast<float>(top)),
                    ImVec2(strip.x0 + 1.5f + std::max(strip.x1 - strip.x0 - 3, 2.0f), static_cast<float>(top + thumb)),
                    fill.packed(), 3);
  if (history > 0 && ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    // The thumb's middle follows the pointer. With 72 lines of history, a quarter of the way down
    // asks for an offset of 54. Without any travel the division has no usable result, so t is set
    // to 1, the live screen.
    double t = (ImGui::GetIO().MousePos.y - canvas.y0 - thumb / 2) / travel;
    t = std::max(t, 0.0);
    if (travel <= 1.19e-7 || t > 1) t = 1;
    const auto wanted = static_cast<long>(std::lround((1 - t) * history));
    const auto current = static_cast<long>(s.live->display_offset);
    if (wanted != current) scroll_lines(s, wanted - current);
  }
}

}  // namespace

namespace {

// The focused grid's keys, text and pastes go to the session: paging and
// copying keys act here unless the program reports the mouse (Shift lifts
// that), and Alt with a character key is the meta prefix.
void send_terminal_keys(ui::Context& ctx, TerminalSession& s, const ui::FrameInput& in, bool reporting, bool shift) {
  // Handles the frame's input in a fixed order: keys, then text, then pastes. Scrolling and
  // copying keys are consumed here; the rest is encoded for the program.
  terminal::LiveTerminal& live = *s.live;
  TerminalEmulator& emu = *live.emulator;
  // Alt with a character key is the meta prefix, unless the keyboard made a
  // different character of it (AltGr+Q typing "@"): then the text goes.
  std::string meta_bytes;
  std::string meta_chars;
  // A held key's repeats act as its presses do, after the frame's presses.
  std::vector<ui::KeyPress> presses = in.keys;
  presses.insert(presses.end(), in.repeats.begin(), in.repeats.end());
  for (const ui::KeyPress& press : presses) {
    const bool command = press.mods.ctrl || press.mods.super;
    if (!reporting || shift) {
      // One line less than the screen, so a line of context stays visible after paging: 24 rows
      // move by 23.
      const long page = std::max<long>(emu.rows() - 1, 1);
      if (press.key == ui::Key::PageUp) {
        scroll_lines(s, page);
        continue;
      }
      if (press.key == ui::Key::PageDown) {
        scroll_lines(s, -page);
        continue;
      }
      if (command && press.key == ui::Key::Home) {
        // Goes to the oldest line. The emulator is set directly here, so the stored offset has to
        // be copied from it afterwards.
        emu.set_display_offset(emu.history_size());
        live.display_offset = emu.display_offset();
        continue;
      }
      if (command && press.key == ui::Key::End) {
        terminal::scroll_to_bottom(s);
        continue;
      }
    }
    // With a selection this copies, otherwise it sends the control byte 3, which normally
    // interrupts the program. Copying does not clear the selection.
    if (command && press.key == ui::Key::C && !press.mods.alt) {
      if (!copy_selection(s, ctx)) send_input(s, "\x03");
      continue;
    }
    // Pastes arrive as their own events.
    if (command && press.key == ui::Key::V) continue;
    // Shift+Insert is a paste as well, so the key itself must not be sent too.
    if (press.key == ui::Key::Insert && press.mods.shift && !command) continue;
    if (press.mods.alt && !command && !term_key(press.key)) {
      if (auto c = key_char(press.key, press.mods.shift)) {
        // Held back until the frame's text is known. Alt+Q with no text or with "q" sends the
        // ESC-prefixed form; if the layout produced "@", the text differs from the collected
        // characters and is sent instead.
        meta_bytes += key_bytes(emu, press);
        text::append_utf8(meta_chars, *c);
        continue;
      }
    }
    // For a plain character key the bytes are empty and nothing happens here; its character is
    // sent with the text below.
    send_input(s, key_bytes(emu, press));
  }
  // With Alt held the key's ESC-prefixed form was sent above.
  if (!meta_bytes.empty() && (in.text.empty() || in.text == meta_chars)) send_input(s, meta_bytes);
  else if (!in.text.empty()) send_input(s, in.text);
  for (const std::string& paste : in.pastes) {
    if (!paste.empty()) send_input(s, paste_bytes(emu, paste));
  }
  // The toolkit uses these keys to move its keyboard focus between widgets, which would take the
  // focus off the grid while typing.
  for (ui::Key key : {ui::Key::Tab, ui::Key::Left, ui::Key::Right, ui::Key::Up, ui::Key::Down}) {
    ui::hide_key_press_from_toolkit(key);
  }
}

}  // namespace

// The early returns cover a missing workspace, a session with an error and one that is not live
// yet; everything after them may use the live terminal and its emulator.
void draw_terminal_canvas(ui::Context& ctx, terminal::TerminalPanel& panel,
                          const std::optional<std::filesystem::path>& workspace, bool suppress_focus_outline,
                          const SurfaceSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  if (!workspace) {
    const char* hint = "Open a workspace to start a terminal.";
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size = ImGui::CalcTextSize(hint);
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(at.x + std::max((avail.x - size.x) / 2, 0.0f), at.y + std::max((avail.y - size.y) / 2, 0.0f)));
    ImGui::TextUnformatted(hint);
    return;
  }
  TerminalSession* session = panel.active_id ? panel.find(*panel.active_id) : nullptr;
  if (session != nullptr && session->error) {
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorColor.packed());
    ImGui::TextWrapped("%s", session->error->c_str());
    ImGui::PopStyleColor();
    if (ImGui::Button("Retry")) {
      // Only clears the error and stops the session; no shell is started here.
      session->error.reset();
      session->stop();
    }
    return;
  }
  if (session == nullptr || !session->live) {
    widgets::add_small_spinner(ctx, v.text_color());
    return;
  }
  TerminalSession& s = *session;
  terminal::LiveTerminal& live = *s.live;
  TerminalEmulator& emu = *live.emulator;
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // The toolbar row in its frame, the rule under it, the notice row.
  {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The row's height is known only once its content is laid out, so the content goes to the
    // upper channel and the background is added to the lower one afterwards. A draw list cannot be
    // split twice, so the toolbar slot must not split this one itself.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x + 6, top.y + 3));
    ImGui::BeginGroup();
    if (slots.toolbar_row) slots.toolbar_row(ctx);
    else ImGui::Dummy(ImVec2(1, 1));
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + 3;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(top, ImVec2(top.x + width, bottom), v.faint_bg.packed());
    dl->ChannelsMerge();
    const float inset = panel.console.attached ? 8.0f : 0.0f;
    dl->AddRectFilled(ImVec2(top.x + inset, bottom), ImVec2(top.x + width - inset, bottom + 1),
                      v.noninteractive.bg_stroke.color.packed());
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom + 1));
    if (slots.notice_row) slots.notice_row(ctx);
  }

  // Cells and grid size from the space left.
  ImFont* font = ui::monospace_font(panel.font_size);
  const CellMetrics m = font_cell_metrics(panel.font_size);
  // Measured after the toolbar and notice rows, so a notice appearing or going away changes the
  // number of rows.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const GridLayout g = grid_layout(m, avail.x, avail.y);
  const bool panel_changed = g.rows != panel.grid.rows || g.cols != panel.grid.cols;
  // A tab shown after the space changed under another tab still has its old size.
  const bool session_differs = emu.rows() != g.rows || emu.cols() != g.cols;
  // Resizing only on a real difference keeps the session from being resized every frame.
  if (panel_changed || session_differs) {
    panel.grid = {g.rows, g.cols};
    terminal::resize_session(s, g.rows, g.cols);
  }

  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float height = std::max(avail.y, 1.0f);
  const ui::Rect canvas{origin.x, origin.y, origin.x + g.canvas_width, origin.y + height};
  const ui::Rect strip{canvas.x1, origin.y, canvas.x1 + std::max(avail.x - g.canvas_width, 0.0f), origin.y + height};

  ImGui::PushID("terminal_canvas");
  // The session's id is part of every widget id below, so focus and pointer state are kept per tab
  // and do not carry over when another one is shown.
  ImGui::PushID(static_cast<int>(s.id));
  ImGui::InvisibleButton("##canvas", ImVec2(canvas.x1 - canvas.x0, height),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  // Must be taken under the same id stack as the button above, or it would not match the button's
  // id.
  const ImGuiID canvas_id = ImGui::GetID("##canvas");
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  const ui::FrameInput& in = ctx.input();
  ImGuiContext& gui = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The toolkit's keyboard focus, as the editor view and text fields read it.
  auto toolkit_focused = [&] { return gui.NavId == canvas_id && gui.NavWindow == window; };
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID held_key = canvas_id ^ 0x53u;
  // The frame number is stored while the canvas has focus, so focus held in frame 120 is
  // recognised in frame 121. If the canvas was not drawn in between, the numbers do not match and
  // a missing focus is not taken as lost to another control.
  const bool held_last_frame = storage->GetInt(held_key, -1) == ImGui::GetFrameCount() - 1;

  // Sticky focus: a click in the grid or a terminal action takes it, a press
  // elsewhere gives it up, and so does another control taking the keyboard
  // (a palette's or a modal's field): typing then goes there alone.
  bool focus_flag = panel.console.terminal_focus || clicked;
  const bool any_press = in.pointer.pressed[0] || in.pointer.pressed[1] || in.pointer.pressed[2];
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // The scrollbar strip counts as inside, so using it does not give up the keyboard.
  const bool pressed_outside = any_press && !inside(canvas, mouse) && !inside(strip, mouse) && !clicked;
  ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
  // A terminal placed within the modal itself is not blocked by it.
  const bool under_modal = modal != nullptr && !ImGui::IsWindowChildOf(window, modal, true);
  if (pressed_outside || under_modal) {
    focus_flag = false;
  } else if (focus_flag && !clicked && held_last_frame && !toolkit_focused()) {
    // Focus was held a frame ago and is gone now, so another control took it. Without the check on
    // the last frame, a fresh request to focus the terminal would be dropped here before it could
    // take effect.
    focus_flag = false;
  }
  if (focus_flag && !toolkit_focused()) {
    // Taking the keyboard ends an edit elsewhere (the composer, a find bar)
    // and the editor view's focus, so that a key reaches one place.
    if (gui.NavWindow != window) ImGui::FocusWindow(window);
    // Only an active text field is ended; some other active control, such as a button being held,
    // is left alone.
    if (gui.ActiveId != 0 && gui.ActiveId != canvas_id && gui.InputTextState.ID == gui.ActiveId) ImGui::ClearActiveID();
    ImGui::SetFocusID(canvas_id, window);
  }
  // Read back from the toolkit rather than taken from the flag, so keys are handled only if the
  // focus is really here.
  const bool has_focus = toolkit_focused();
  storage->SetInt(held_key, has_focus ? ImGui::GetFrameCount() : -1);

  const Frame f{dl, font, panel.font_size, m, origin, canvas,
                [&] {
                  if (auto rgb = emu.color_override(TerminalEmulator::kColorBackground)) {
                    return ui::Color32::rgb((*rgb)[0], (*rgb)[1], (*rgb)[2]);
                  }
                  return v.extreme_bg;
                }()};

  // The pointer state lives in the window's storage between frames, under keys derived from the
  // canvas id, and is written back below.
  PointerState pointer{storage->GetBool(canvas_id ^ 0x51u), storage->GetBool(canvas_id ^ 0x52u)};
  const bool shift = ImGui::GetIO().KeyShift;
  // Holding Shift gives the mouse back to local selection and scrolling even when the program asks
  // for reports.
  const bool reporting = emu.mouse_mode() != terminal::MouseMode::None && !shift;
  if (reporting) {
    report_mouse(f, s, in, hovered, active);
    // Dropped so that a drag begun before reporting started does not resume when it ends.
    pointer = {};
  } else {
    local_selection(f, s, in, clicked, active, pointer);
    if ((hovered || has_focus) && in.scroll_y != 0) {
      // Small wheel movements add up until they make a whole line. With 18-point lines, two
      // movements of 10 points scroll nothing and then one line, leaving 2 points for later.
      // Truncation works the same in both directions.
      live.scroll_accumulator += in.scroll_y * kWheelNotchPoints;
      const long n = static_cast<long>(live.scroll_accumulator / m.line_height);
      if (n != 0) {
        live.scroll_accumulator -= static_cast<float>(n) * m.line_height;
        scroll_lines(s, n);
      }
      ImGui::GetIO().MouseWheel = 0;
    }
  }
  storage->SetBool(canvas_id ^ 0x51u, pointer.pressed_plain);
  storage->SetBool(canvas_id ^ 0x52u, pointer.dragging);

  // Runs before painting, since paging keys can change the offset and the selection used below.
  if (has_focus) send_terminal_keys(ctx, s, in, reporting, shift);

  // The grid.
  ui::Color32 default_fg = v.text_color();
  if (!has_focus) default_fg = ui::scale_color(default_fg, 0.75f);
  dl->PushClipRect(ImVec2(canvas.x0, canvas.y0), ImVec2(canvas.x1, canvas.y1), true);
  dl->AddRectFilled(ImVec2(canvas.x0, canvas.y0), ImVec2(canvas.x1, canvas.y1), f.default_bg.packed());
  // Without a font only the background and the cursor are drawn.
  if (font != nullptr) draw_grid(f, emu, live.display_offset, default_fg);
  if (live.display_offset == 0) draw_cursor(f, emu, default_fg, has_focus);
  if (live.bytes_received == 0 && font != nullptr) {
    const std::string text = startup_overlay_text(live);
    ImFont* small = ui::monospace_font(std::max(panel.font_size - 1, 10.0f));
    dl->AddText(small, std::max(panel.font_size - 1, 10.0f), ImVec2(canvas.x0 + 4, canvas.y0 + 4),
                v.weak_text_color().packed(), text.c_str());
  }
  if (has_focus && !suppress_focus_outline) {
    dl->AddRect(ImVec2(canvas.x0 + 1, canvas.y0 + 1), ImVec2(canvas.x1 - 1, canvas.y1 - 1),
                ui::scale_color(v.hyperlink, 0.65f).packed());
  }
  dl->PopClipRect();

  // Opened and begun before the ids are popped, because the popup is found by an id that depends
  // on the stack.
  if (secondary && slots.context_menu) ImGui::OpenPopup("terminal_canvas_menu");
  if (slots.context_menu && ImGui::BeginPopup("terminal_canvas_menu")) {
    slots.context_menu(ctx, s);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  ImGui::PopID();

  // The grid is already painted at this point, so a scroll made by dragging the thumb shows there
  // in the next frame.
  draw_scrollbar(ctx, s, strip, canvas);
  // Kept for the next frame, where it counts as a wish for the keyboard until a press elsewhere, a
  // modal or another control ends it.
  panel.console.terminal_focus = focus_flag;
}

}  // namespace vessarin::app::terminal_panel
