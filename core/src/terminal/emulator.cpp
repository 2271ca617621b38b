/*
 * Runs a terminal screen on libvterm and adds what the library leaves to its user: scrollback,
 * colour overrides, some private modes, selection and the encoding of input. Program output enters
 * through feed, which scans it for modes, holds back an unfinished end and writes the rest to
 * libvterm. The library calls back into Impl, which updates the owner's modes, history and pending
 * answers. Readers address one grid in which lines from 0 are the live screen and negative lines
 * are history, -1 being the newest. Encoded keys and replies to the program share one output
 * buffer, so the encoders cut their own part out of it.
 */
#include "terminal/emulator.hpp"

#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/text.hpp"

namespace vessarin::terminal {

namespace {

// Decodes one scalar of text we encoded ourselves (always valid).
char32_t emu_next_utf8(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length and the mask for its payload, and each further byte adds six
  // bits. For C3 A9, n is 2, c starts as 3, and (3 << 6) | 0x29 gives U+00E9. `i` must be below
  // the size on entry and ends on the next character.
  int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return c;
}

TermColor emu_color_from(const VTermColor& c, bool is_fg) {
  TermColor out;
  // The default mark is a flag beside the colour's kind, so it is tested before the kind;
  // otherwise a default colour would be stored as the fixed value it has at the moment.
  if ((is_fg && VTERM_COLOR_IS_DEFAULT_FG(&c)) || (!is_fg && VTERM_COLOR_IS_DEFAULT_BG(&c))) return out;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.kind = TermColor::Kind::Indexed;
    out.index = c.indexed.idx;
  } else {
    out.kind = TermColor::Kind::Rgb;
    out.r = c.rgb.red;
    out.g = c.rgb.green;
    out.b = c.rgb.blue;
  }
  return out;
}

VTermColor emu_color_to(const TermColor& c, bool is_fg) {
  VTermColor out;
  if (c.kind == TermColor::Kind::Indexed) {
    vterm_color_indexed(&out, c.index);
  } else {
    vterm_color_rgb(&out, c.r, c.g, c.b);
    // vterm_color_rgb sets the whole type field, so the default flag can only be added after it.
    if (c.kind == TermColor::Kind::Default) out.type |= is_fg ? VTERM_COLOR_DEFAULT_FG : VTERM_COLOR_DEFAULT_BG;
  }
  return out;
}

CellStyle emu_style_from(const VTermScreenCell& c) {
  CellStyle s;
  s.fg = emu_color_from(c.fg, true);
  s.bg = emu_color_from(c.bg, false);
  s.bold = c.attrs.bold;
  s.italic = c.attrs.italic;
  s.blink = c.attrs.blink;
  s.inverse = c.attrs.reverse;
  s.strike = c.attrs.strike;
  s.underline = static_cast<std::uint8_t>(c.attrs.underline);
  return s;
}

int emu_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "rgb:R/G/B" (1 to 4 hex digits each, scaled to 8 bits) or "#RRGGBB".
std::optional<std::array<std::uint8_t, 3>> emu_parse_color_spec(std::string_view spec) {
  std::array<std::uint8_t, 3> out{};
  if (spec.size() == 7 && spec[0] == '#') {
    // Digit pairs start at positions 1, 3 and 5, behind the '#'.
    for (int k = 0; k < 3; ++k) {
      const int hi = emu_hex(spec[1 + 2 * k]);
      const int lo = emu_hex(spec[2 + 2 * k]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out[k] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
  }
  if (spec.substr(0, 4) != "rgb:") return std::nullopt;
  spec.remove_prefix(4);
  for (int k = 0; k < 3; ++k) {
    const std::size_t slash = spec.find('/');
    // The last part takes all that remains, so a fourth component fails in the loop below, where
    // '/' is no hex digit.
    const std::string_view part = k < 2 ? spec.substr(0, slash) : spec;
    if ((k < 2 && slash == std::string_view::npos) || part.empty() || part.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char ch : part) {
      const int h = emu_hex(ch);
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(h);
    }
    // `max` is the largest value the given number of digits can hold, and half of it is added to
    // round to the nearest. "f" gives 255, "8" gives (8 * 255 + 7) / 15 = 136, and "8000" gives
    // 128.
    const unsigned max = (1u << (4 * part.size())) - 1;
    out[k] = static_cast<std::uint8_t>((value * 255 + max / 2) / max);
    if (k < 2) spec.remove_prefix(slash + 1);
  }
  return out;
}

bool emu_is_separator(char32_t c) {
  // A cell without a character is read as 0 by word_bounds, so blank cells end a word too.
  return c == 0 || kWordSeparators.find(c) != std::u32string_view::npos;
}

VTermModifier emu_mods(KeyMods m) {
  int out = VTERM_MOD_NONE;
  if (m.shift) out |= VTERM_MOD_SHIFT;
  if (m.alt) out |= VTERM_MOD_ALT;
  if (m.ctrl) out |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(out);
}

// Where the unfinished end of `bytes` starts (bytes.size() when it ends
// cleanly): a UTF-8 character or an escape sequence not complete yet.
// libvterm loses both when they arrive split over two writes, so the tail
// waits for the rest.
std::size_t emu_unfinished_tail(std::string_view bytes) {
  std::size_t tail = bytes.size();
  // Steps back over at most three bytes to find the lead byte, as an unfinished character has
  // three bytes at most. For "a" E2 82 the lead is two bytes from the end but needs three, so the
  // tail starts at 1 and only "a" is passed on.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (need > back && b >= 0xC0 && b < 0xF8) tail = bytes.size() - back;
    break;
  }
  // Only the last ESC can begin a sequence that is still open, since a later ESC starts something
  // new. This also covers strings closed by ESC and a backslash: the ESC found is then the closing
  // one, and the final test below sees it as complete.
  const std::size_t esc = bytes.rfind('\x1b');
  if (esc == std::string_view::npos) return tail;
  const std::string_view seq = bytes.substr(esc + 1);
  bool open = false;
  if (seq.empty()) {
    open = true;
  } else if (seq[0] == '[') {
    // A CSI sequence ends at its first byte from 0x40 to 0x7E: "ESC [ 3 1" is still open, while
    // "ESC [ 3 1 m" is complete.
    open = std::find_if(seq.begin() + 1, seq.end(), [](char c) { return c >= 0x40 && c <= 0x7E; }) == seq.end();
  } else if (seq[0] == ']' || seq[0] == 'P' || seq[0] == '_' || seq[0] == '^') {
    open = seq.find('\x07') == std::string_view::npos;
  } else {
    // Bytes from 0x20 to 0x2F are intermediates that still need a final byte, so "ESC (" waits for
    // the letter that names the character set.
    open = std::all_of(seq.begin(), seq.end(), [](char c) { return c >= 0x20 && c <= 0x2F; });
  }
  // When both kinds are open, the cut goes to the earlier start, because a split character may
  // stand inside an unfinished title string.
  return open ? std::min(tail, esc) : tail;
}

// An unfinished tail longer than this is fed as it is.
constexpr std::size_t kEmuCarryLimit = 64 * 1024;

}  // namespace

// One scrolled-off line in compact form: the characters as UTF-8, and style and width once per run
// of equal cells instead of once per cell. A line "ab" followed by one wide character has the runs
// {2 cells, width 1} and {1 cell, width 2}, three characters over four columns. The cell counts of
// the runs add up to the number of characters in `text`; history_cell relies on this when it walks
// both together.
struct TerminalEmulator::HistoryLine {
  struct Run {
    std::uint16_t cells = 0;  // characters in the run (a wide one covers two columns)
    std::uint8_t width = 1;
    CellStyle style;
  };
  std::string text;  // one scalar per character, blanks as ' '
  std::vector<Run> runs;
  std::vector<std::pair<std::uint16_t, std::u32string>> marks;  // combining marks by column
};

// The libvterm handles and the static functions it calls back. Each callback gets the Impl as its
// `user` pointer and reaches the emulator through `owner`.
struct TerminalEmulator::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  TerminalEmulator* owner = nullptr;
  // The DEC private mode scanner for alternate scroll, which libvterm does
  // not know and does not pass on: 0 text, 1 after ESC, 2 after CSI "?".
  int scan = 0;
  bool scan_private = false;
  std::string scan_params;
  // libvterm's full reset stops mouse reporting without telling: whether the
  // bytes being fed hold one, and a mouse mode set after it.
  bool reset_seen = false;
  bool mouse_after_reset = false;

  // Receives whatever libvterm wants sent to the program, both replies to queries and the bytes of
  // encoded keys, pastes and mouse events.
  static void on_output(const char* s, std::size_t len, void* user) {
    static_cast<Impl*>(user)->owner->answers_.append(s, len);
  }

  static int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
    static_cast<Impl*>(user)->owner->push_history(cols, cells);
    return 1;
  }

  // A result of 0 tells libvterm that there is no line to take back, and `cells` is then left
  // unfilled.
  static int on_popline(int cols, VTermScreenCell* cells, void* user) {
    return static_cast<Impl*>(user)->owner->pop_history(cols, cells) ? 1 : 0;
  }

  // Mirrors the properties libvterm reports into plain members, so that readers need not ask the
  // library.
  static int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    TerminalEmulator& t = *static_cast<Impl*>(user)->owner;
    switch (prop) {
      case VTERM_PROP_ALTSCREEN: t.alt_screen_ = val->boolean; break;
      case VTERM_PROP_CURSORVISIBLE: t.cursor_visible_ = val->boolean; break;
      case VTERM_PROP_CURSORSHAPE:
        t.cursor_shape_ = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
                          : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Beam
                                                                           : CursorShape::Block;
        break;
      case VTERM_PROP_MOUSE:
        t.mouse_mode_ = val->number == VTERM_PROP_MOUSE_CLICK  ? MouseMode::Click
                        : val->number == VTERM_PROP_MOUSE_DRAG ? MouseMode::Drag
                        : val->number == VTERM_PROP_MOUSE_MOVE ? MouseMode::Motion
                                                               : MouseMode::None;
        break;
      case VTERM_PROP_TITLE:
        if (val->string) t.title_ = val->string;
        break;
      default: break;
    }
    return 1;
  }

  // Window reports libvterm leaves to us: the text area in characters (18)
  // and in pixels (14, cells of size 0).
  static int on_csi(const char* leader, const long args[], int argcount, const char* intermed, char command,
                    void* user) {
    TerminalEmulator& t = *static_cast<Impl*>(user)->owner;
    // Only a plain "CSI ... t" with an argument is taken; 0 reports the sequence as not handled.
    // On a screen of 24 rows and 80 columns, request 18 is answered with "ESC [ 8 ; 24 ; 80 t".
    if (command != 't' || (leader && leader[0]) || (intermed && intermed[0]) || argcount < 1) return 0;
    const long what = CSI_ARG(args[0]);
    if (what == 18) {
      t.answers_ += "\x1b[8;" + std::to_string(t.rows_) + ";" + std::to_string(t.cols_) + "t";
      return 1;
    }
    if (what == 14) {
      t.answers_ += "\x1b[4;0;0t";
      return 1;
    }
    return 0;
  }

  static int on_osc(const char* command, std::size_t len, void* user) {
    static_cast<Impl*>(user)->owner->apply_osc(std::string_view(command, len));
    return 1;
  }

  // Matches whole parameters only: "1000" is found in "1000;1006", but the "9" at the end of
  // "1049" is rejected because a digit stands before it.
  static bool sets_mouse_mode(std::string_view params) {
    for (std::string_view mode : {"9", "1000", "1001", "1002", "1003"}) {
      for (std::size_t at = params.find(mode); at != std::string_view::npos; at = params.find(mode, at + 1)) {
        const bool starts = at == 0 || params[at - 1] == ';';
        const bool ends = at + mode.size() == params.size() || params[at + mode.size()] == ';';
        if (starts && ends) return true;
      }
    }
    return false;
  }

  // Follows the stream one byte at a time and keeps its state between calls, so a sequence split
  // over two pieces is still recognised. It sees the same bytes as libvterm but changes only the
  // emulator's own modes.
  void scan_modes(std::string_view bytes) {
    for (char c : bytes) {
      switch (scan) {
        case 0:
          if (c == '\x1b') scan = 1;
          break;
        case 1:
          if (c == '[') {
            scan = 2;
            scan_private = false;
            scan_params.clear();
          } else if (c == 'c') {
            // A full reset: libvterm resets its own modes, these are ours.
            owner->reset_private_modes();
            reset_seen = true;
            mouse_after_reset = false;
            scan = 0;
          } else {
            scan = c == '\x1b' ? 1 : 0;
          }
          break;
        default:
          // The '?' counts only directly after "ESC [", before any digit.
          if (c == '?' && scan_params.empty() && !scan_private) {
            scan_private = true;
          } else if ((c >= '0' && c <= '9') || c == ';') {
            // Parameters beyond 64 characters are dropped, but the sequence is still followed to
            // its final byte, so the scanner stays in step.
            if (scan_params.size() < 64) scan_params.push_back(c);
          } else {
            if (scan_private && (c == 'h' || c == 'l')) {
              owner->apply_private_modes(scan_params, c == 'h');
              // Switching a mouse mode off counts as well, since libvterm reports either change
              // through on_termprop and that value must stand.
              mouse_after_reset = mouse_after_reset || sets_mouse_mode(scan_params);
            }
            // An ESC that breaks off a sequence begins the next one, so it must not be swallowed
            // here.
            scan = c == '\x1b' ? 1 : 0;
          }
          break;
      }
    }
  }
};

TerminalEmulator::TerminalEmulator(int rows, int cols, std::size_t scrollback_limit)
    : impl_(std::make_unique<Impl>()),
      rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      scrollback_limit_(scrollback_limit) {
  // The callbacks dereference `owner`, so it is set before libvterm is given any of them.
  impl_->owner = this;
  impl_->vt = vterm_new(rows_, cols_);
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &Impl::on_output, impl_.get());
  impl_->screen = vterm_obtain_screen(impl_->vt);
  impl_->state = vterm_obtain_state(impl_->vt);
  // libvterm keeps the pointer to this table, not a copy, so the table must be static. The entries
  // go by position in the library's struct.
  static const VTermScreenCallbacks screen_callbacks = {
      nullptr, nullptr, nullptr, &Impl::on_termprop, nullptr, nullptr, &Impl::on_pushline, &Impl::on_popline,
  };
  vterm_screen_set_callbacks(impl_->screen, &screen_callbacks, impl_.get());
  static const VTermParserCallbacks fallbacks = {
      nullptr, nullptr, nullptr, &Impl::on_csi, &Impl::on_osc, nullptr, nullptr,
  };
  vterm_screen_set_unrecognised_fallbacks(impl_->screen, &fallbacks, impl_.get());
  // Without this libvterm has no second buffer and refuses a program's switch to the alternate
  // screen.
  vterm_screen_enable_altscreen(impl_->screen, 1);
  // The hard reset comes last because it already reports properties such as the cursor's
  // visibility, which must reach the callbacks set above.
  vterm_screen_reset(impl_->screen, 1);
}

TerminalEmulator::~TerminalEmulator() {
  // The screen and the state belong to the VTerm and are released with it.
  if (impl_ && impl_->vt) vterm_free(impl_->vt);
}

void TerminalEmulator::feed(std::string_view bytes) {
  // libvterm 0.1.4 crashes on a single write of a few megabytes; pieces of
  // the reader's size are what it sees from the drain anyway.
  constexpr std::size_t kPiece = 8192;
  // 20,000 bytes go in as 8192, 8192 and 3616. A cut may fall inside a character or an escape
  // sequence; feed_piece carries such an end over to the next piece.
  while (bytes.size() > kPiece) {
    feed_piece(bytes.substr(0, kPiece));
    bytes.remove_prefix(kPiece);
  }
  feed_piece(bytes);
}

void TerminalEmulator::feed_piece(std::string_view bytes) {
  if (bytes.empty()) return;
  // Scans only the new bytes, before the carried ones are put in front of them: those were scanned
  // when they arrived, and a second pass would put the scanner out of step.
  impl_->scan_modes(bytes);
  // Declared outside the branch because `bytes` may point into it until the end of the function.
  std::string joined;
  if (!carry_.empty()) {
    joined = std::move(carry_);
    carry_.clear();
    joined.append(bytes);
    bytes = joined;
  }
  std::size_t cut = emu_unfinished_tail(bytes);
  // Bounds the memory held for a sequence that never ends: past the limit everything goes to
  // libvterm and nothing is carried.
  if (bytes.size() - cut > kEmuCarryLimit) cut = bytes.size();
  if (cut < bytes.size()) carry_.assign(bytes.substr(cut));
  if (cut > 0) vterm_input_write(impl_->vt, bytes.data(), cut);
  // Runs after the write, when libvterm has processed the reset. If a mouse mode followed the
  // reset, on_termprop has already stored the right value, which must not be cleared.
  if (std::exchange(impl_->reset_seen, false) && !impl_->mouse_after_reset) mouse_mode_ = MouseMode::None;
  if (display_offset_ > history_count_) display_offset_ = history_count_;
}

std::string TerminalEmulator::take_answers() {
  std::string out;
  out.swap(answers_);
  return out;
}

void TerminalEmulator::resize(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  if (rows == rows_ && cols == cols_) return;
  rows_ = rows;
  cols_ = cols;
  // During this call libvterm may push lines into the history or pop them from it through the
  // callbacks, so the offset is checked again afterwards.
  vterm_set_size(impl_->vt, rows, cols);
  if (display_offset_ > history_count_) display_offset_ = history_count_;
}

// Takes the parameter list of one "CSI ? ... h" or "l", which may name several modes: "1006;2004"
// sets both mouse_sgr_ and bracketed_paste_. Numbers not listed here are passed over, as libvterm
// handles its own modes from the same bytes.
void TerminalEmulator::apply_private_modes(std::string_view params, bool on) {
  std::size_t start = 0;
  while (start <= params.size()) {
    std::size_t end = params.find(';', start);
    if (end == std::string_view::npos) end = params.size();
    const std::string_view mode = params.substr(start, end - start);
    if (mode == "1007") alt_scroll_ = on;
    if (mode == "1006") mouse_sgr_ = on;
    if (mode == "1005") mouse_utf8_ = on;
    if (mode == "2004") bracketed_paste_ = on;
    start = end + 1;
  }
}

void TerminalEmulator::reset_private_modes() {
  alt_scroll_ = false;
  mouse_sgr_ = false;
  mouse_utf8_ = false;
  bracketed_paste_ = false;
}

// Handles the colour commands, given as "code;rest". A specification that does not parse, such as
// the query "?", leaves the present override as it is.
void TerminalEmulator::apply_osc(std::string_view command) {
  const std::size_t semi = command.find(';');
  const std::string_view code = command.substr(0, semi);
  std::string_view rest = semi == std::string_view::npos ? std::string_view{} : command.substr(semi + 1);
  auto set_special = [&](std::size_t which) {
    if (auto rgb = emu_parse_color_spec(rest)) colors_[which] = *rgb;
  };
  if (code == "4") {
    // Pairs of index and colour; a query ("?") is not answered.
    while (!rest.empty()) {
      // Each round takes one index and one colour. "1;#ff0000;2;rgb:0/f/0" sets entry 1 to (255,
      // 0, 0) and entry 2 to (0, 255, 0); an index without a colour ends the loop.
      const std::size_t a = rest.find(';');
      if (a == std::string_view::npos) break;
      const std::size_t b = rest.find(';', a + 1);
      const std::string_view index = rest.substr(0, a);
      const std::string_view spec = rest.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
      int i = 0;
      bool digits = !index.empty() && index.size() <= 3;
      for (char c : index) {
        if (c < '0' || c > '9') digits = false;
        else i = i * 10 + (c - '0');
      }
      if (digits && i < 256) {
        if (auto rgb = emu_parse_color_spec(spec)) colors_[static_cast<std::size_t>(i)] = *rgb;
      }
      if (b == std::string_view::npos) break;
      rest.remove_prefix(b + 1);
    }
  } else if (code == "10") {
    set_special(kColorForeground);
  } else if (code == "11") {
    set_special(kColorBackground);
  } else if (code == "12") {
    set_special(kColorCursor);
  } else if (code == "104") {
    // Without arguments the 256 palette entries are cleared; foreground, background and cursor
    // have codes of their own, 110 to 112.
    if (rest.empty()) {
      for (std::size_t i = 0; i < 256; ++i) colors_[i].reset();
    } else {
      std::size_t start = 0;
      while (start <= rest.size()) {
        std::size_t end = rest.find(';', start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string index(rest.substr(start, end - start));
        // At most three digits and nothing else, so std::stoi can neither throw nor overflow.
        if (!index.empty() && index.size() <= 3 && index.find_first_not_of("0123456789") == std::string::npos) {
          const int i = std::stoi(index);
          if (i < 256) colors_[static_cast<std::size_t>(i)].reset();
        }
        start = end + 1;
      }
    }
  } else if (code == "110") {
    colors_[kColorForeground].reset();
  } else if (code == "111") {
    colors_[kColorBackground].reset();
  } else if (code == "112") {
    colors_[kColorCursor].reset();
  }
}

// An empty result means that the program has set no colour there, or that `which` is out of range.
std::optional<std::array<std::uint8_t, 3>> TerminalEmulator::color_override(std::size_t which) const {
  if (which >= colors_.size()) return std::nullopt;
  return colors_[which];
}

void TerminalEmulator::push_history(int cols, const void* raw) {
  const auto* cells = static_cast<const VTermScreenCell*>(raw);
  // With a limit of 0 the ring stays empty, and the overwriting branch below would index into it
  // and divide by its size.
  if (scrollback_limit_ == 0) return;
  HistoryLine line;
  // Empty cells at the end are cut only while they have the default style; coloured blanks are
  // part of what the line looks like and stay.
  int used = cols;
  while (used > 0 && cells[used - 1].chars[0] == 0 && emu_style_from(cells[used - 1]) == CellStyle{}) --used;
  line.text.reserve(static_cast<std::size_t>(used));
  for (int c = 0; c < used;) {
    const VTermScreenCell& cell = cells[c];
    const std::uint8_t width = cell.width == 2 ? 2 : 1;
    const CellStyle style = emu_style_from(cell);
    if (line.runs.empty() || line.runs.back().width != width || !(line.runs.back().style == style))
      line.runs.push_back({0, width, style});
    ++line.runs.back().cells;
    text::append_utf8(line.text, cell.chars[0] ? cell.chars[0] : U' ');
    // `text` holds exactly one character per cell, so combining marks are kept apart under the
    // column of their base character.
    if (cell.chars[0] && cell.chars[1]) {
      std::u32string marks;
      for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k) marks.push_back(cell.chars[k]);
      line.marks.emplace_back(static_cast<std::uint16_t>(c), std::move(marks));
    }
    c += width;
  }
  line.text.shrink_to_fit();
  line.runs.shrink_to_fit();
  // Until the limit is reached lines are appended and the head stays 0. After that each new line
  // replaces the oldest and the head moves on. With a limit of 3 and the lines A, B, C, adding D
  // gives D, B, C with head 1, and the newest is found at (1 + 3 - 1) % 3 = 0.
  if (history_.size() < scrollback_limit_) {
    history_.push_back(std::move(line));
    ++history_count_;
  } else {
    history_[history_head_] = std::move(line);
    history_head_ = (history_head_ + 1) % history_.size();
  }
  // A view scrolled back stays on the lines it shows.
  if (display_offset_ > 0 && display_offset_ < history_count_) ++display_offset_;
}

bool TerminalEmulator::pop_history(int cols, void* raw) {
  auto* cells = static_cast<VTermScreenCell*>(raw);
  if (history_count_ == 0) return false;
  const std::size_t newest = (history_head_ + history_count_ - 1) % history_.size();
  const HistoryLine line = history_[newest];
  // The screen may now be wider than the stored line; history_cell gives blank cells past its end.
  for (int c = 0; c < cols; ++c) {
    VTermScreenCell& out = cells[c];
    const Cell in = history_cell(line, c);
    std::memset(&out, 0, sizeof out);
    for (std::size_t k = 0; k < in.chars.size() && k < VTERM_MAX_CHARS_PER_CELL; ++k) out.chars[k] = in.chars[k];
    out.width = static_cast<char>(in.width == 0 ? 1 : in.width);
    out.fg = emu_color_to(in.style.fg, true);
    out.bg = emu_color_to(in.style.bg, false);
    out.attrs.bold = in.style.bold;
    out.attrs.italic = in.style.italic;
    out.attrs.blink = in.style.blink;
    out.attrs.reverse = in.style.inverse;
    out.attrs.strike = in.style.strike;
    out.attrs.underline = in.style.underline & 3;
    // libvterm marks the right half of a wide character with -1 in place of a character, and
    // cell() looks for the same mark.
    if (in.width == 0) out.chars[0] = static_cast<uint32_t>(-1);
  }
  // Drop the newest line: the ring is laid out oldest first again, then its
  // back goes (a pop only follows a growing screen, so this is rare).
  if (history_head_ != 0) {
    // push_history appends whenever the ring is below its limit, which keeps the order only if the
    // oldest line is at index 0.
    std::rotate(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(history_head_), history_.end());
    history_head_ = 0;
  }
  history_.pop_back();
  --history_count_;
  if (display_offset_ > history_count_) display_offset_ = history_count_;
  return true;
}

// Counts from the newest line, 0, towards the oldest. The count check also keeps the remainder
// from being taken with an empty ring.
const TerminalEmulator::HistoryLine* TerminalEmulator::history_line(std::size_t newest_first) const {
  if (newest_first >= history_count_) return nullptr;
  const std::size_t index = (history_head_ + history_count_ - 1 - newest_first) % history_.size();
  return &history_[index];
}

// Walks the line from its start, as UTF-8 text and runs allow no direct jump to a column, so
// reading a whole line cell by cell costs the square of its length. A column past the end gives a
// blank default cell.
Cell TerminalEmulator::history_cell(const HistoryLine& line, int col) const {
  Cell out;
  int column = 0;
  std::size_t byte = 0;
  for (const auto& run : line.runs) {
    for (int k = 0; k < run.cells; ++k) {
      const char32_t c = emu_next_utf8(line.text, byte);
      if (col == column || (run.width == 2 && col == column + 1)) {
        out.style = run.style;
        // The second column of a wide character has width 0 and no characters but keeps the style,
        // so that backgrounds are painted through.
        if (col == column + 1) {
          out.width = 0;
          return out;
        }
        out.width = run.width;
        if (c != U' ') out.chars.push_back(c);
        for (const auto& [at, marks] : line.marks) {
          if (at == column) out.chars += marks;
        }
        return out;
      }
      column += run.width;
    }
  }
  return out;
}

void TerminalEmulator::set_display_offset(std::size_t offset) { display_offset_ = std::min(offset, history_count_); }

std::size_t TerminalEmulator::scroll_lines(long n) {
  // Positive values go back into the history and negative ones towards the live screen. The sum is
  // signed so that passing below 0 can be seen and stopped at 0; the upper end is cut by
  // set_display_offset.
  const long next = static_cast<long>(display_offset_) + n;
  set_display_offset(next < 0 ? 0 : static_cast<std::size_t>(next));
  return display_offset_;
}

void TerminalEmulator::clear_history() {
  history_.clear();
  history_head_ = 0;
  history_count_ = 0;
  display_offset_ = 0;
}

// Counts reserved capacity rather than used size, so it tells what the history occupies. It visits
// each line on every call.
std::size_t TerminalEmulator::history_bytes() const {
  std::size_t total = history_.capacity() * sizeof(HistoryLine);
  for (const auto& line : history_) {
    total += line.text.capacity() + line.runs.capacity() * sizeof(HistoryLine::Run);
    for (const auto& m : line.marks) total += sizeof m + m.second.capacity() * sizeof(char32_t);
  }
  return total;
}

Cell TerminalEmulator::cell(int line, int col) const {
  if (col < 0 || col >= cols_) return {};
  if (line < 0) {
    // Line -1 maps to 0, the newest history line, and -2 to 1.
    const HistoryLine* h = history_line(static_cast<std::size_t>(-line - 1));
    return h ? history_cell(*h, col) : Cell{};
  }
  if (line >= rows_) return {};
  VTermScreenCell c;
  if (!vterm_screen_get_cell(impl_->screen, VTermPos{line, col}, &c)) return {};
  Cell out;
  if (c.chars[0] == static_cast<uint32_t>(-1)) {
    out.width = 0;
  } else {
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k]; ++k) out.chars.push_back(c.chars[k]);
    out.width = c.width == 2 ? 2 : 1;
  }
  out.style = emu_style_from(c);
  return out;
}

std::string TerminalEmulator::line_text(int line) const {
  std::string out;
  if (line < 0) {
    const HistoryLine* h = history_line(static_cast<std::size_t>(-line - 1));
    if (!h) return out;
    // Without marks the stored text already is the line; with marks it is rebuilt cell by cell to
    // put each mark behind its base character.
    out = h->text;
    if (!h->marks.empty()) {
      out.clear();
      for (int c = 0; c < cols_; ++c) {
        const Cell cell = history_cell(*h, c);
        // Skips the second half of a wide character; otherwise a blank would follow each one in
        // the text.
        if (cell.width == 0) continue;
        if (cell.chars.empty()) out.push_back(' ');
        for (char32_t ch : cell.chars) text::append_utf8(out, ch);
      }
    }
  } else {
    for (int c = 0; c < cols_; ++c) {
      const Cell cell = this->cell(line, c);
      if (cell.width == 0) continue;
      if (cell.chars.empty()) out.push_back(' ');
      for (char32_t ch : cell.chars) text::append_utf8(out, ch);
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

std::vector<std::string> TerminalEmulator::visible_lines() const {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(rows_));
  for (int r = 0; r < rows_; ++r) out.push_back(line_text(r - static_cast<int>(display_offset_)));
  return out;
}

// The position is that of the live screen and is not shifted by the display offset.
CursorState TerminalEmulator::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return {pos.row, pos.col, cursor_visible_, cursor_shape_};
}

std::pair<int, int> TerminalEmulator::word_bounds(int line, int col) const {
  auto ch = [&](int c) {
    const Cell cell = this->cell(line, c);
    return cell.chars.empty() ? char32_t(0) : cell.chars.front();
  };
  auto is_spacer = [&](int c) { return this->cell(line, c).width == 0; };
  // The second half of a wide character holds no character and would pass for a separator, so it
  // is tested separately, here and in both loops. With separators at columns 2 and 6, column 4
  // gives {3, 5}; a separator gives just itself.
  if (emu_is_separator(ch(col)) && !is_spacer(col)) return {col, col};
  int first = col;
  while (first > 0 && (is_spacer(first - 1) || !emu_is_separator(ch(first - 1)))) --first;
  int last = col;
  while (last + 1 < cols_ && (is_spacer(last + 1) || !emu_is_separator(ch(last + 1)))) ++last;
  return {first, last};
}

bool TerminalEmulator::selection_contains(int line, int col) const {
  if (!selection_) return false;
  GridPoint a = selection_->start;
  GridPoint b = selection_->end;
  // The end may lie before the start when the selection was made backwards.
  if (b.line < a.line || (b.line == a.line && b.col < a.col)) std::swap(a, b);
  switch (selection_->type) {
    case SelectionType::Lines: return line >= a.line && line <= b.line;
    case SelectionType::Block:
      // Ordering by line can leave the first corner to the right of the second, so the columns are
      // ordered on their own: corners (0, 8) and (2, 3) cover columns 3 to 8.
      return line >= a.line && line <= b.line && col >= std::min(a.col, b.col) && col <= std::max(a.col, b.col);
    case SelectionType::Word: {
      // Widens both ends to whole words and then goes on to the test used for a simple selection.
      a.col = word_bounds(a.line, a.col).first;
      b.col = word_bounds(b.line, b.col).second;
      break;
    }
    case SelectionType::Simple: break;
  }
  // The start column counts only on the first line and the end column only on the last; lines
  // between are covered in full.
  if (line < a.line || line > b.line) return false;
  if (line == a.line && col < a.col) return false;
  if (line == b.line && col > b.col) return false;
  return true;
}

std::optional<std::string> TerminalEmulator::selection_text() const {
  if (!selection_) return std::nullopt;
  GridPoint a = selection_->start;
  GridPoint b = selection_->end;
  if (b.line < a.line || (b.line == a.line && b.col < a.col)) std::swap(a, b);
  std::string out;
  for (int line = a.line; line <= b.line; ++line) {
    std::string row;
    for (int c = 0; c < cols_; ++c) {
      // Asks the same test for every cell, so the copied text follows the selection's shape for
      // all types.
      if (!selection_contains(line, c)) continue;
      const Cell cell = this->cell(line, c);
      if (cell.width == 0) continue;
      if (cell.chars.empty()) row.push_back(' ');
      for (char32_t ch : cell.chars) text::append_utf8(row, ch);
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (line > a.line) out.push_back('\n');
    out += row;
  }
  // A selection of one blank line has no text left after trimming and counts as none.
  if (out.empty()) return std::nullopt;
  return out;
}

namespace {
template <class F>
std::string emu_capture(std::string& answers, F&& f) {
  // libvterm writes encoded input to the same buffer as its replies. The length before the call
  // marks where the new bytes begin; they are moved out, and replies still waiting for
  // take_answers stay in place.
  const std::size_t mark = answers.size();
  f();
  std::string out = answers.substr(mark);
  answers.resize(mark);
  return out;
}

VTermKey emu_key(TermKey key) {
  switch (key) {
    case TermKey::Enter: return VTERM_KEY_ENTER;
    case TermKey::Tab: return VTERM_KEY_TAB;
    case TermKey::Backspace: return VTERM_KEY_BACKSPACE;
    case TermKey::Escape: return VTERM_KEY_ESCAPE;
    case TermKey::Up: return VTERM_KEY_UP;
    case TermKey::Down: return VTERM_KEY_DOWN;
    case TermKey::Left: return VTERM_KEY_LEFT;
    case TermKey::Right: return VTERM_KEY_RIGHT;
    case TermKey::Insert: return VTERM_KEY_INS;
    case TermKey::Delete: return VTERM_KEY_DEL;
    case TermKey::Home: return VTERM_KEY_HOME;
    case TermKey::End: return VTERM_KEY_END;
    case TermKey::PageUp: return VTERM_KEY_PAGEUP;
    case TermKey::PageDown: return VTERM_KEY_PAGEDOWN;
    case TermKey::F1: case TermKey::F2: case TermKey::F3: case TermKey::F4: case TermKey::F5: case TermKey::F6:
    case TermKey::F7: case TermKey::F8: case TermKey::F9: case TermKey::F10: case TermKey::F11: case TermKey::F12:
      // Relies on F1 to F12 being consecutive in TermKey: F3 gives 1 + 2, function key 3.
      return static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + static_cast<int>(key) - static_cast<int>(TermKey::F1)));
  }
  return VTERM_KEY_NONE;
}
}  // namespace

std::string TerminalEmulator::encode_key(TermKey key, KeyMods mods) {
  // libvterm picks the bytes by the modes the program has set, so the same arrow key can encode
  // differently from one moment to the next.
  return emu_capture(answers_, [&] { vterm_keyboard_key(impl_->vt, emu_key(key), emu_mods(mods)); });
}

std::string TerminalEmulator::encode_char(char32_t c, KeyMods mods) {
  return emu_capture(answers_, [&] { vterm_keyboard_unichar(impl_->vt, c, emu_mods(mods)); });
}

std::string TerminalEmulator::encode_paste(std::string_view text) {
  // Both markers are empty unless the program has turned on bracketed paste in libvterm.
  std::string start = emu_capture(answers_, [&] { vterm_keyboard_start_paste(impl_->vt); });
  std::string end = emu_capture(answers_, [&] { vterm_keyboard_end_paste(impl_->vt); });
  return start + std::string(text) + end;
}

std::string TerminalEmulator::encode_mouse_move(int row, int col, KeyMods mods) {
  // libvterm remembers the position and gives nothing when it has not changed or when the mode set
  // does not report motion.
  return emu_capture(answers_, [&] { vterm_mouse_move(impl_->vt, row, col, emu_mods(mods)); });
}

std::string TerminalEmulator::encode_mouse_button(int button, bool pressed, KeyMods mods) {
  // Takes no position: libvterm reports the button at the last one given to encode_mouse_move, so
  // that call has to come first.
  return emu_capture(answers_, [&] { vterm_mouse_button(impl_->vt, button, pressed, emu_mods(mods)); });
}

}  // namespace vessarin::terminal
