/*
 * Turns spans of UTF-8 text into rows of placed glyphs, and answers painting, measuring and caret
 * questions from the result. Layout resolves a font per span, feeds the characters one by one to a
 * builder that wraps them and cuts at the row limit, and then stacks the finished rows. Layout and
 * painting go through the same font lookup, so a glyph is measured in the font that draws it. The
 * caret queries work from the stored rows alone and need no fonts.
 */
#include "ui/text_layout.hpp"

#include <algorithm>
#include <cmath>

#include "util/text.hpp"

namespace vessarin::ui {

namespace {

constexpr char32_t kEllipsis = 0x2026;

// A span's format resolved once, so that the work per character is only a glyph lookup and a
// multiplication. A null font gives every character an advance of 0.
struct SpanFont {
  ImFont* font = nullptr;
  float size = 14;
  float scale = 1;  // size / the font's own size
  float space_advance = 0;
};

bool private_use(char32_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

// The font that draws `cp` for a span: its own, or for an icon the span font
// lacks (heading sizes), the icon family's; and the scale to draw it at.
const ImFont* glyph_font(const SpanFont& f, char32_t cp, float& scale) {
  scale = f.scale;
  if (!f.font || !private_use(cp)) return f.font;
  ImFont* font = font_with_glyph(f.font, cp, f.size);
  if (font != f.font && font->FontSize > 0) scale = f.size / font->FontSize;
  return font;
}

// The tab is handled before the font lookup and is always four spaces wide, wherever it stands in
// the row; there are no tab stops.
float glyph_advance(const SpanFont& f, char32_t cp) {
  if (!f.font) return 0;
  if (cp == '\t') return f.space_advance * 4;
  // Characters above U+FFFF are measured as U+FFFD, the same replacement paint_galley draws. The
  // placed glyph still keeps the real code point, so Galley::text() returns it unchanged.
  const ImWchar c = cp > 0xFFFF ? static_cast<ImWchar>(0xFFFD) : static_cast<ImWchar>(cp);
  float scale = 1;
  const ImFont* font = glyph_font(f, cp, scale);
  return font->GetCharAdvance(c) * scale;
}

SpanFont span_font(const TextFormat& format) {
  SpanFont f;
  f.size = std::isfinite(format.size) && format.size > 0 ? format.size : 14.0f;
  f.font = font_for(format.family, f.size);
  // Advances come in the font's own size and are scaled to the wanted one: a font of size 20 used
  // for a span of size 14 gives 0.7, so an advance of 10 becomes 7.
  if (f.font && f.font->FontSize > 0) f.scale = f.size / f.font->FontSize;
  f.space_advance = f.font ? f.font->GetCharAdvance(' ') * f.scale : 0;
  return f;
}

// Fills a galley one character at a time: add() until it returns false or the text ends, then
// finish() once for the row positions and the total size. It keeps references to the galley and
// the options, so both must outlive it.
class Builder {
 public:
  Builder(Galley& g, std::vector<SpanFont> fonts, const LayoutOptions& o) : g_(g), fonts_(std::move(fonts)), o_(o) {
    wrap_ = std::isfinite(o.wrap_width) && o.wrap_width > 0 ? o.wrap_width : std::numeric_limits<float>::infinity();
    // There is a row from the start, so rows.back() is valid everywhere below, and even an empty
    // text has one row.
    g_.rows.emplace_back();
  }

  // False once the row limit cut the text.
  bool add(char32_t cp, std::uint32_t span, std::uint32_t byte) {
    if (done_) return false;
    const SpanFont& f = fonts_[span];
    GalleyRow& row = g_.rows.back();
    row.height = std::max(row.height, f.size);
    if (cp == '\n') return new_row(span);
    // A carriage return gets no glyph, so it takes no width and no caret column.
    if (cp == '\r') return true;
    const float adv = glyph_advance(f, cp);
    // An empty row takes any character, even one wider than the wrap width; otherwise such a
    // character would open new rows without end.
    if (!row.glyphs.empty() && row.width + adv > wrap_) {
      if (!wrap_row(span, true)) return false;
      // The carried word and this character may still not fit together:
      // the word stays alone on its row.
      const GalleyRow& carried = g_.rows.back();
      if (!carried.glyphs.empty() && carried.width + adv > wrap_ && !wrap_row(span, false)) return false;
    }
    // Looked up again because wrapping appends to the rows, which can move them in memory and
    // leave the earlier reference dangling.
    GalleyRow& cur = g_.rows.back();
    cur.glyphs.push_back({cur.width, adv, cp, span, byte});
    cur.width += adv;
    // The space stays on the row it ends, so the break position is the count just after it.
    if (!o_.break_anywhere && (cp == ' ' || cp == '\t')) break_after_ = cur.glyphs.size();
    return true;
  }

  void finish() {
    float y = 0, w = 0;
    for (auto& r : g_.rows) {
      // For an empty text the starting row still has no height here; it takes the first span's
      // size, so the text measures one line high.
      if (r.height == 0) r.height = fonts_.empty() ? 14 : fonts_.front().size;
      r.y = y;
      y += r.height;
      w = std::max(w, r.width);
    }
    g_.size = ImVec2(w, y);
  }

  // Ends the last row in "…" within the wrap width.
  void ellipsize(std::uint32_t span) {
    g_.cut = true;
    done_ = true;
    if (!o_.ellipsis) return;
    GalleyRow& row = g_.rows.back();
    const SpanFont& f = fonts_[span];
    const float adv = glyph_advance(f, kEllipsis);
    // Makes room for the "…": with a wrap width of 50 and every advance 10, a full row of five
    // glyphs loses one, and 40 + 10 fits again.
    while (!row.glyphs.empty() && row.width + adv > wrap_) {
      row.width -= row.glyphs.back().advance;
      row.glyphs.pop_back();
    }
    // Trailing spaces before the "…" say nothing.
    while (!row.glyphs.empty() && (row.glyphs.back().code_point == ' ' || row.glyphs.back().code_point == '\t')) {
      row.width -= row.glyphs.back().advance;
      row.glyphs.pop_back();
    }
    if (row.width + adv > wrap_ && row.glyphs.empty() && wrap_ < adv) return;  // not even "…" fits
    const std::uint32_t byte = row.glyphs.empty() ? 0 : row.glyphs.back().byte;
    // The "…" joins the span of the last character kept, so it is painted in that span's colour;
    // on an emptied row it takes the span where the cut happened.
    row.glyphs.push_back({row.width, adv, kEllipsis, row.glyphs.empty() ? span : row.glyphs.back().span, byte});
    row.width += adv;
    row.height = std::max(row.height, f.size);
  }

  bool done() const { return done_; }

 private:
  // The current row is already counted, so this asks whether another one may be opened.
  bool row_limit_reached() const { return o_.max_rows > 0 && g_.rows.size() >= o_.max_rows; }

  bool new_row(std::uint32_t span) {
    if (row_limit_reached()) {
      ellipsize(span);
      return false;
    }
    g_.rows.emplace_back();
    // A blank line has no glyphs to give it a height, so it starts with the size of the span that
    // holds the line feed.
    g_.rows.back().height = fonts_[span].size;
    break_after_ = 0;
    return true;
  }

  // The row is full: its glyphs after the last space move to a new row (a
  // word longer than the row stays and breaks here).
  bool wrap_row(std::uint32_t span, bool carry_word) {
    if (row_limit_reached()) {
      ellipsize(span);
      return false;
    }
    GalleyRow& row = g_.rows.back();
    std::vector<PlacedGlyph> carry;
    // When the space is the row's last glyph there is nothing to carry, and the next row starts
    // empty. Example with wrap width 50 and advances of 10: "aaa bbb" fills a row with "aaa b";
    // the next "b" overflows, the break position is 4, so one "b" moves down and the row keeps
    // "aaa " with width 40.
    if (carry_word && break_after_ > 0 && break_after_ < row.glyphs.size()) {
      carry.assign(row.glyphs.begin() + static_cast<std::ptrdiff_t>(break_after_), row.glyphs.end());
      row.glyphs.resize(break_after_);
      // The first carried glyph's left edge is exactly the width of what stays. It must be read
      // before the loop below renumbers the positions.
      row.width = carry.front().x;
    }
    g_.rows.emplace_back();
    GalleyRow& next = g_.rows.back();
    float x = 0;
    for (auto& gl : carry) {
      gl.x = x;
      x += gl.advance;
      next.height = std::max(next.height, fonts_[gl.span].size);
      next.glyphs.push_back(gl);
    }
    next.width = x;
    break_after_ = 0;
    return true;
  }

  Galley& g_;
  std::vector<SpanFont> fonts_;
  const LayoutOptions& o_;
  float wrap_ = 0;
  std::size_t break_after_ = 0;  // glyphs of the row up to the last space
  bool done_ = false;
};

}  // namespace

// Needs `pos` inside `s`. The lead byte gives the length and the first bits, and each further byte
// adds six: E2 80 A6 starts as 2, becomes 0x80, then 0x2026. A stray continuation byte or a
// sequence cut off by the end gives U+FFFD and advances one byte.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (pos + static_cast<std::size_t>(len) > s.size() || len == 1) {
    ++pos;
    return 0xFFFD;
  }
  char32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  pos += static_cast<std::size_t>(len);
  return cp;
}

std::size_t Galley::glyph_count() const {
  std::size_t n = 0;
  for (const auto& r : rows) n += r.glyphs.size();
  return n;
}

// Rows that ended by wrapping are joined with a line feed as well, so the result can hold more
// line feeds than the source text.
std::string Galley::text() const {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += '\n';
    for (const auto& g : rows[i].glyphs) text::append_utf8(out, g.code_point);
  }
  return out;
}

Galley layout_spans(std::span<const TextSpan> spans, const LayoutOptions& options) {
  Galley g;
  g.spans.reserve(spans.size());
  std::vector<SpanFont> fonts;
  for (const auto& s : spans) {
    TextSpan clean = s;
    // Cleaned before decoding, since the byte offsets of the glyphs refer to the text stored in
    // the galley, not to the caller's.
    if (!text::is_valid_utf8(clean.text)) clean.text = text::lossy_utf8(clean.text);
    fonts.push_back(span_font(clean.format));
    g.spans.push_back(std::move(clean));
  }
  // finish() takes the height of an empty row from the first font, so there is one even without
  // spans.
  if (fonts.empty()) fonts.push_back(span_font(TextFormat{}));
  Builder b(g, fonts, options);
  // The break below leaves only the current span; the done() check stops the remaining ones after
  // a cut.
  for (std::uint32_t si = 0; si < g.spans.size() && !b.done(); ++si) {
    const std::string& t = g.spans[si].text;
    std::size_t pos = 0;
    while (pos < t.size()) {
      const auto at = static_cast<std::uint32_t>(pos);
      const char32_t cp = next_code_point(t, pos);
      if (!b.add(cp, si, at)) break;
    }
  }
  b.finish();
  return g;
}

Galley layout_text(std::string_view text, const TextFormat& format, const LayoutOptions& options) {
  const TextSpan span{std::string(text), format};
  return layout_spans(std::span<const TextSpan>(&span, 1), options);
}

// Summed in double: a float sum of a million advances drifts by pixels.
float row_width(std::u32string_view text, const TextFormat& format) {
  const SpanFont f = span_font(format);
  double w = 0;
  for (const char32_t cp : text) {
    if (cp != '\n' && cp != '\r') w += glyph_advance(f, cp);
  }
  return static_cast<float>(w);
}

std::vector<float> row_checkpoints(std::u32string_view text, const TextFormat& format, std::size_t step) {
  const SpanFont f = span_font(format);
  step = std::max<std::size_t>(step, 1);
  std::vector<float> out;
  out.reserve(text.size() / step + 2);
  double w = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % step == 0) out.push_back(static_cast<float>(w));
    const char32_t cp = text[i];
    if (cp != '\n' && cp != '\r') w += glyph_advance(f, cp);
  }
  // Four characters of advance 10 with step 2 give 0, 20, 40, 40: the end counts as a checkpoint
  // and the whole width still follows. Five give 0, 20, 40, 50.
  if (text.size() % step == 0) out.push_back(static_cast<float>(w));  // the end is a checkpoint too
  out.push_back(static_cast<float>(w));
  return out;
}

ImVec2 measure_text(std::string_view text, const TextFormat& format) { return layout_text(text, format).size; }

std::string cut_to_width(std::string_view text, const TextFormat& format, float width) {
  std::string one_line(text);
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  LayoutOptions o;
  // The layout reads a width of 0 or less as no wrapping, so a tiny positive width stands in for
  // it.
  o.wrap_width = std::isfinite(width) && width > 0 ? width : 0.001f;
  o.max_rows = 1;
  // With a single row allowed, the first character that does not fit cuts the text instead of
  // wrapping it.
  o.break_anywhere = true;
  const Galley g = layout_text(one_line, format, o);
  if (!g.cut) return text::is_valid_utf8(one_line) ? one_line : text::lossy_utf8(one_line);
  return g.text();
}

void paint_galley(ImDrawList* list, ImVec2 pos, const Galley& galley, std::optional<Color32> override_color) {
  if (!list) return;
  std::vector<SpanFont> fonts;
  fonts.reserve(galley.spans.size());
  for (const auto& s : galley.spans) fonts.push_back(span_font(s.format));
  // x and y hold the clip's left and top edges, z and w its right and bottom ones. Without a clip
  // on the stack, the bounds are wide enough to keep everything.
  const ImVec4 clip = list->_ClipRectStack.Size ? list->_ClipRectStack.back() : ImVec4(-1e9f, -1e9f, 1e9f, 1e9f);
  for (const auto& row : galley.rows) {
    const float top = pos.y + row.y;
    if (top > clip.w || top + row.height < clip.y) continue;  // rows outside the clip draw nothing
    for (const auto& gl : row.glyphs) {
      if (gl.span >= fonts.size() || gl.code_point == ' ' || gl.code_point == '\t') continue;
      const SpanFont& f = fonts[gl.span];
      if (!f.font) continue;
      const float x = pos.x + gl.x;
      if (x > clip.z || x + gl.advance < clip.x) continue;
      const Color32 c = override_color ? *override_color : galley.spans[gl.span].format.color;
      const ImWchar ch = gl.code_point > 0xFFFF ? static_cast<ImWchar>(0xFFFD) : static_cast<ImWchar>(gl.code_point);
      float scale = 1;
      const ImFont* font = glyph_font(f, gl.code_point, scale);
      // Spans of different sizes share the row's bottom.
      font->RenderChar(list, f.size, ImVec2(std::floor(x), std::floor(top + row.height - f.size)), c.packed(), ch);
    }
  }
}

// Each glyph is one quad of four vertices; the whole quad leans about its
// row's bottom, chosen by the quad's top (a descender's lower corners reach
// below the row and would otherwise lean about the next row's bottom).
void slant_painted_galley(ImDrawList* list, int first, ImVec2 pos, const Galley& galley) {
  if (!list) return;
  for (int i = first; i < list->VtxBuffer.Size; i += 4) {
    const int end = std::min(i + 4, list->VtxBuffer.Size);
    float top = list->VtxBuffer[i].pos.y;
    for (int k = i + 1; k < end; ++k) top = std::min(top, list->VtxBuffer[k].pos.y);
    float bottom = pos.y + galley.size.y;
    for (const GalleyRow& row : galley.rows) {
      if (top <= pos.y + row.y + row.height + 0.5f) {
        bottom = pos.y + row.y + row.height;
        break;
      }
    }
    for (int k = i; k < end; ++k) {
      ImDrawVert& v = list->VtxBuffer[k];
      // A vertex 10 above the bottom moves 2 to the right; one 4 below it moves 0.8 to the left,
      // so descenders lean along the same line.
      v.pos.x += (bottom - v.pos.y) * kItalicShear;
    }
  }
}

CursorRect cursor_rect(const Galley& galley, std::size_t column) {
  CursorRect r;
  if (galley.rows.empty()) {
    r.bottom = galley.size.y;
    return r;
  }
  std::size_t before = 0;
  for (std::size_t i = 0; i < galley.rows.size(); ++i) {
    const GalleyRow& row = galley.rows[i];
    const std::size_t n = row.glyphs.size();
    // A column at a wrapped row's end belongs to the next row's start.
    const bool last = i + 1 == galley.rows.size();
    // The last row takes every remaining column, including those past the text. An empty row has
    // no glyph to match, so it takes the column at which it starts.
    if (column < before + n || (last && column >= before + n) || (column == before + n && n == 0)) {
      r.top = row.y;
      r.bottom = row.y + row.height;
      // Cannot go below zero: a row is passed only when the column is at or beyond its end.
      const std::size_t k = std::min(column - before, n);
      if (k < n) {
        r.x = row.glyphs[k].x;
        r.right = row.glyphs[k].x + row.glyphs[k].advance;
      } else {
        r.x = n == 0 ? 0 : row.glyphs[n - 1].x + row.glyphs[n - 1].advance;
        r.right = r.x;
      }
      return r;
    }
    before += n;
  }
  return r;
}

std::size_t column_at(const Galley& galley, ImVec2 point) {
  if (galley.rows.empty()) return 0;
  std::size_t before = 0;
  // Stays in force when the point lies below every row.
  std::size_t row_index = galley.rows.size() - 1;
  for (std::size_t i = 0; i < galley.rows.size(); ++i) {
    if (point.y < galley.rows[i].y + galley.rows[i].height) {
      row_index = i;
      break;
    }
  }
  for (std::size_t i = 0; i < row_index; ++i) before += galley.rows[i].glyphs.size();
  const GalleyRow& row = galley.rows[row_index];
  for (std::size_t k = 0; k < row.glyphs.size(); ++k) {
    const PlacedGlyph& g = row.glyphs[k];
    // Compares with the glyph's middle: for a glyph at x 10 with advance 10, a point at 14 gives
    // the slot before it and one at 16 the slot after.
    if (point.x < g.x + g.advance / 2) return before + k;
  }
  // Past a wrapped row's end the caret stays on that row: before its last
  // character (a space) rather than at the next row's start.
  const bool last = row_index + 1 == galley.rows.size();
  const std::size_t n = row.glyphs.size();
  return before + (last || n == 0 ? n : n - 1);
}

}  // namespace vessarin::ui
