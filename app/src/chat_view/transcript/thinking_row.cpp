/*
 * Draws one reasoning entry as a clickable header and, when open, its text below. The open flag
 * and the laid-out text live in the context's memory under ids derived from the row key, so they
 * outlast the frame. Each frame draws the header first and applies a click at once, then prepares,
 * cuts, lays out and paints the body. While fewer characters are revealed than the text holds,
 * flickering glyphs continue after the last laid-out row.
 */
#include "chat_view/transcript/thinking_row.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "chat_text/formats.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_view/transcript/reveal.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

void paint_italic_galley(ImDrawList* list, ImVec2 pos, const ui::Galley& galley) {
  // The vertex count is taken before painting, so the slant is told where this galley's vertices
  // begin and not those painted earlier.
  const int first = list->VtxBuffer.Size;
  ui::paint_galley(list, pos, galley);
  ui::slant_painted_galley(list, first, pos, galley);
}

// The laid-out reasoning of an open row, kept while the text and width stay,
// so a long reasoning is not laid out again every frame.
struct ThinkingLayoutCache {
  const char* data = nullptr;
  std::size_t size = 0;
  std::string prepared;
  // Counted in characters of the prepared text, the unit of the revealed count, while `size` above
  // is the length of the entry's own text.
  std::size_t total = 0;
  float width = 0;
  std::uint32_t revealed = 0;
  ui::Galley galley;
};

}  // namespace

std::string_view thinking_title(bool live) { return live ? "Thinking" : "Thought"; }

std::optional<std::string> thinking_duration_text(double now, const ThinkingRowInputs& in,
                                                  const sessions::TranscriptEntry& entry) {
  // A live row without a usable start falls through to the stored duration. With now 12.5 and a
  // start of 8.3 the result is formatted from 4200 ms. The upper bound keeps the cast to an
  // integer in range even for an absurdly early start.
  if (in.live && std::isfinite(in.start_seconds) && in.start_seconds > 0 && std::isfinite(now)) {
    const double ms = std::max(now - in.start_seconds, 0.0) * 1000.0;
    return vessarin::chat_text::format_duration_ms(static_cast<std::uint64_t>(std::min(ms, 1e15)));
  }
  if (entry.thinking_ms) return vessarin::chat_text::format_duration_ms(*entry.thinking_ms);
  return std::nullopt;
}

double toolkit_seconds_of(double now, std::chrono::steady_clock::time_point at,
                          std::chrono::steady_clock::time_point steady_now) {
  // Subtracts the instant's age from `now`: with now at 100 and an instant 2.5 s before
  // `steady_now`, the result is 97.5.
  return now - std::chrono::duration<double>(steady_now - at).count();
}

void draw_thinking_row(ui::Context& ctx, const ThinkingRowInputs& in, const sessions::TranscriptEntry& entry) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 weak = v.weak_text_color();
  const ui::WidgetId scope_id = ui::pair_id("reasoning", in.row_key);
  ui::IdScope scope(scope_id);
  const ui::WidgetId open_id = ui::with_word(scope_id, "thought " + std::to_string(in.row_key));
  // A reference into the context's memory, so the toggle below is what the next frame reads. A row
  // is closed until its first click.
  bool& open = ctx.memory().get_or_insert(open_id, false);
  const float body = ui::kProportionalSizes[0];
  ImGui::BeginGroup();

  // Header: caret, title, duration, five points apart; the whole row toggles.
  const ui::TextFormat title_format{body, ui::FontFamily::proportional(), weak};
  const ui::Galley title = ui::layout_text(thinking_title(in.live.has_value()), title_format);
  const std::optional<std::string> duration = thinking_duration_text(ctx.time(), in, entry);
  const ui::Galley dur = duration ? ui::layout_text("· " + *duration, title_format) : ui::Galley{};
  ImFont* icons = ui::font_for(ui::FontFamily::named(ui::kIconFamily), 16);
  const float caret_w = 14;
  const float height = std::max(title.size.y, 16.0f);
  // Caret, gap, title, optional gap and duration, and 4 points of slack. A title 50 wide and a
  // duration 40 wide give 14 + 5 + 50 + 45 + 4 = 118, which is the clickable width.
  const float width = caret_w + 5 + title.size.x + (duration ? 5 + dur.size.x : 0) + 4;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("thinking_header", ImVec2(width, height));
  if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
  if (clicked) {
    open = !open;
    ctx.request_repaint("thinking row toggled");
  }
  const ui::Painter painter = ui::Painter::window();
  painter.paint_icon_glyph(ImVec2(at.x + caret_w / 2, at.y + height / 2), ui::Align2::center_center(),
                           open ? ui::code_point(ui::Icon::CaretDown) : ui::code_point(ui::Icon::CaretRight), icons, 14,
                           weak);
  float x = at.x + caret_w + 5;
  paint_italic_galley(painter.list(), ImVec2(x, at.y + (height - title.size.y) / 2), title);
  x += title.size.x + 5;
  if (duration) ui::paint_galley(painter.list(), ImVec2(x, at.y + (height - dur.size.y) / 2), dur);

  if (open) {
    ImGui::Dummy(ImVec2(0, 2));
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ui::LayoutOptions options;
    options.wrap_width = avail;
    const ui::TextFormat format{body, ui::FontFamily::proportional(), weak};
    // The prepared text and its layout are kept while the text, the width and
    // the revealed count stay, so a long reasoning costs nothing per frame.
    ThinkingLayoutCache& cache = ctx.memory().get_or_insert(ui::with_word(scope_id, "layout"), ThinkingLayoutCache{});
    if (cache.data != entry.text.data() || cache.size != entry.text.size()) {
      cache.prepared = vessarin::chat_text::replace_unsupported_glyphs(entry.text);
      cache.total = text::char_count(cache.prepared);
      cache.data = entry.text.data();
      cache.size = entry.text.size();
      // The available width is at least 1, so -1 can't match it and the layout below is redone for
      // the new text even when the width and the revealed count are unchanged.
      cache.width = -1;
    }
    const std::size_t total = cache.total;
    // With 120 of 300 characters revealed, the first 120 are laid out and up to 180 tail glyphs
    // follow, fewer if the glyph limit is lower. Once the count reaches the total, the whole text
    // is shown without a tail.
    const bool tail = in.live && *in.live < total;
    const std::uint32_t revealed = tail ? *in.live : static_cast<std::uint32_t>(std::min<std::size_t>(total, UINT32_MAX));
    if (cache.width != avail || cache.revealed != revealed) {
      const std::string_view shown = tail ? text::take_chars(cache.prepared, revealed) : std::string_view(cache.prepared);
      cache.galley = ui::layout_text(shown, format, options);
      cache.width = avail;
      cache.revealed = revealed;
    }
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImFont* tail_face = tail_font(body);
    // At least one row of the body font or of the tail font, whichever is taller.
    const float min_row = std::max(ui::measure_text("A", format).y,
                                   tail_face != nullptr ? tail_face->FontSize * body / std::max(tail_face->FontSize, 1.0f) : 0.0f);
    // With nothing revealed yet the galley may have no height; a full row is still reserved so
    // that the tail has room.
    const float region_h = tail ? std::max(cache.galley.size.y, min_row) : std::max(cache.galley.size.y, 1.0f);
    // Painting through the draw list doesn't advance the cursor, so this item claims the space.
    // `top` has to be read before it.
    ImGui::Dummy(ImVec2(avail, region_h));
    paint_italic_galley(painter.list(), top, cache.galley);
    if (tail) {
      const std::uint32_t count = std::min<std::uint32_t>(static_cast<std::uint32_t>(total - revealed), kMaxTailGlyphs);
      const std::string glyphs = flicker_tail_text(ctx.time(), static_cast<std::uint32_t>(in.row_key), count);
      float tx = top.x, ty = top.y;
      // The tail starts at the end of the last laid-out row, or at the top left corner when no row
      // exists.
      if (!cache.galley.rows.empty()) {
        tx = top.x + cache.galley.rows.back().width;
        ty = top.y + cache.galley.rows.back().y;
      }
      const float right = top.x + avail;
      std::size_t pos = 0;
      // The tail stays on one row: it stops at the right edge instead of wrapping. `k` counts
      // glyphs while `pos` walks the bytes of the encoded text.
      for (std::uint32_t k = 0; k < count && pos < glyphs.size() && tx < right; ++k) {
        const char32_t c = ui::next_code_point(glyphs, pos);
        tx += paint_tail_glyph(painter.list(), tx, ty, c, tail_face, body, ui::Color32::rgba(86, 255, 128, 255));
      }
    }
  }
  ImGui::EndGroup();
}

}  // namespace vessarin::agent_panel::transcript
