/*
 * Draws one line of status text that first types itself out and then idles with a cursor and a
 * sheen. The text and its start time live in the toolkit memory between frames, and everything
 * else is computed from the clock on each call. A call settles the start time, derives how many
 * characters show, paints that prefix, adds either the flicker tail or the finished effects, and
 * last asks for the repaint that keeps the animation going.
 */
#include "chat_view/transcript/live_line.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "chat_view/transcript/reveal.hpp"
#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

constexpr double kLiveSheenPeriod = 2.6;
// The part of each period in which the sheen moves: 0.38 of 2.6 s is about 0.99 s of sweep,
// followed by about 1.61 s of rest.
constexpr double kLiveSheenShare = 0.38;
constexpr float kLiveLineMinHeight = 14;

// The result lies in [0, 1) for negative input too: -0.25 gives 0.75. Infinity and NaN give 0, so
// a bad clock value cannot spread into positions.
double live_frac(double x) {
  if (!std::isfinite(x)) return 0;
  return x - std::floor(x);
}

std::string live_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i).starts_with("\u2026")) {
      out += "...";
      // The ellipsis character takes three bytes in UTF-8, the same as the three dots that replace
      // it, so the output is as long as the input and the reserved size is exact.
      i += 3;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

}  // namespace

// Example: at 0.494 s the phase is 0.19, halfway through the sweep, so for a row 100 wide the
// band's reference point is at 50 and the band runs from 34.6 to 62.6, given a region at least
// that wide.
LiveLineEffects live_line_effects(double now, float row_width, float row_height, float region_width) {
  LiveLineEffects e;
  const float w = std::max(row_width, 8.0f);
  const double sheen_phase = live_frac(now / kLiveSheenPeriod);
  if (sheen_phase < kLiveSheenShare && row_height > 0) {
    const double t = sheen_phase / kLiveSheenShare;
    // Smoothstep: the sweep starts and ends slowly and is fastest in the middle.
    const double s = t * t * (3 - 2 * t);
    const float u = static_cast<float>(s) * w;
    e.sheen_x0 = std::max(u - 15.4f, 0.0f);
    e.sheen_x1 = std::min(u + 12.6f, region_width);
    // Cutting the band at the region's edges can leave nothing of it, in which case no sheen is
    // reported.
    e.sheen = e.sheen_x1 > e.sheen_x0;
  }
  // 0.9 cycles per second, so the cursor is on for about 0.56 s and off for as long.
  e.cursor_visible = live_frac(now * 0.9) < 0.5;
  e.cursor_x = w + 2;
  e.cursor_width = std::clamp(0.42f * row_height, 4.5f, 7.0f);
  return e;
}

void draw_live_action_line(ui::Context& ctx, std::string_view text, bool reduced_effects) {
  const ui::WidgetId state_id = ImGui::GetID("focus_live_action_fx");
  const double now = ctx.time();
  LiveLineState* state = ctx.memory().get<LiveLineState>(state_id);
  double start = now;
  // The same text keeps its start time; a changed text, or the first call, starts the reveal from
  // now. The start is copied out before the insert below replaces the stored state.
  if (state != nullptr && state->text == text) start = state->start;
  ctx.memory().insert(state_id, LiveLineState{std::string(text), start});

  const std::string prepared = live_line_text(text);
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(text::char_count(prepared), UINT32_MAX));
  // Counts are in characters, not bytes, so the cut does not split a UTF-8 sequence. Reduced
  // effects show the whole text at once.
  const std::uint32_t shown = (reduced_effects || n == 0) ? n : reveal_char_count(now, start, n);

  const ui::Visuals& v = ctx.visuals();
  const float size = widgets::small_text_size();
  const ui::TextFormat format{size, ui::FontFamily::proportional(), v.text_color()};
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ui::LayoutOptions one_row;
  one_row.wrap_width = avail;
  one_row.max_rows = 1;
  const ui::Galley row = ui::layout_text(text::take_chars(prepared, shown), format, one_row);
  // The height of "A" is the lower bound, so the line keeps its height while no character is
  // revealed yet.
  const float row_h = std::max(row.size.y, ui::measure_text("A", format).y);

  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float region_h = std::max(kLiveLineMinHeight, row_h);
  // Painting through the draw list does not move the layout cursor, so this item reserves the
  // space; the position has to be read before it.
  ImGui::Dummy(ImVec2(avail, region_h));
  const ui::Rect region{at.x, at.y, at.x + avail, at.y + region_h};
  const float row_top = at.y + std::max(0.0f, (region_h - row_h) / 2);
  const ui::Painter painter = ui::Painter::window();
  ImDrawList* list = painter.list();
  list->PushClipRect(ImVec2(region.x0, region.y0), ImVec2(region.x1, region.y1), true);
  ui::paint_galley(list, ImVec2(region.x0, row_top), row);

  if (shown < n) {
    const std::uint32_t count = std::min<std::uint32_t>(n - shown, kMaxTailGlyphs);
    const std::string glyphs = flicker_tail_text(now, 7, count);
    // The width of the complete text bounds the tail, so that no glyph starts beyond the place
    // where the finished line will end.
    const float whole = ui::measure_text(prepared, format).x;
    const float limit = std::min(region.x0 + whole, region.x1);
    ImFont* font = tail_font(size);
    float x = region.x0 + row.size.x;
    std::size_t pos = 0;
    for (std::uint32_t k = 0; k < count && pos < glyphs.size() && x < limit; ++k) {
      const char32_t c = ui::next_code_point(glyphs, pos);
      x += paint_tail_glyph(list, x, row_top, c, font, size, flicker_tail_colour(k, count));
    }
  } else if (!reduced_effects) {
    const LiveLineEffects fx = live_line_effects(now, row.size.x, row_h, avail);
    if (fx.sheen) {
      // The sheen is the same row painted again in faint white over the first pass, with a clip
      // that lets only the band through.
      list->PushClipRect(ImVec2(region.x0 + fx.sheen_x0, region.y0), ImVec2(region.x0 + fx.sheen_x1, region.y1), true);
      ui::paint_galley(list, ImVec2(region.x0, row_top), row, ui::Color32::rgba(255, 255, 255, 40));
      list->PopClipRect();
    }
    if (fx.cursor_visible) {
      const float x0 = std::floor(region.x0 + fx.cursor_x) + 0.5f;
      const float y0 = row_top + 0.16f * row_h;
      painter.rect_filled(ui::Rect{x0, y0, x0 + fx.cursor_width, y0 + 0.7f * row_h}, ui::CornerRadii{},
                          ui::Color32::rgba(86, 255, 128, 255));
    }
  }
  list->PopClipRect();

  // Each frame has to ask for the next one. With reduced effects nothing moves, so no repaint is
  // requested.
  if (!reduced_effects) {
    if (shown < n) {
      ctx.request_repaint_after(std::chrono::milliseconds(16), "live line reveal");
    } else {
      // An unknown focus state counts as unfocused and gets the slower rate, 8 frames per second
      // instead of 20.
      const bool focused = ctx.viewport().focused.value_or(false);
      ctx.request_repaint_after(std::chrono::milliseconds(focused ? 50 : 125), "live line cursor");
    }
  }
}

}  // namespace vessarin::agent_panel::transcript
