// The minimap beside a tall document: sampled bars shaped by each line's
// indentation and length and tinted by its colours, the frame of the part in
// sight, and click or drag to scroll there.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "editor/view/editor_view.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"

namespace vessarin::editor {

namespace {

// Applied at both sides: bars start this far from the left edge and are cut this far before the
// right one.
constexpr float kBarInset = 4;
constexpr float kFrameRadius = 2;

// Rounds up, so 255 gives 128 and 1 stays 1. The alpha is halved with the colour, so an opaque
// input comes out half transparent.
ui::Color32 halved(ui::Color32 c) {
  const auto half = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 1) / 2); };
  return ui::Color32::rgba(half(c.r), half(c.g), half(c.b), half(c.a));
}

// Alpha is scaled too, which thins the colour as well as darkening it: 200 at 0.3 gives 60. The
// clamp keeps the value in range for the cast.
ui::Color32 times(ui::Color32 c, float k) {
  const auto mul = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * k), 0.0f, 255.0f)); };
  return ui::Color32::rgba(mul(c.r), mul(c.g), mul(c.b), mul(c.a));
}

// Channels stop at 255 (230 + 50 gives 255) instead of wrapping; the given alpha replaces the
// colour's own. `add` must not be negative, since only the upper end is bounded.
ui::Color32 lightened(ui::Color32 c, int add, std::uint8_t alpha) {
  const auto up = [add](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255, v + add)); };
  return ui::Color32::rgba(up(c.r), up(c.g), up(c.b), alpha);
}

// The spaces and tabs a line starts with, counted only as far as the strip
// reaches (a deeper indent draws no bar either way): one walk of the text's
// runs instead of a lookup per character.
std::size_t indent_within(const Rope& text, std::size_t start, std::size_t len, std::size_t reach) {
  std::size_t n = 0;
  text.for_each_chunk(start, start + std::min(len, reach), [&n](std::u32string_view run) {
    for (const char32_t c : run) {
      // Returning false ends the walk at the first other character. A line of nothing but blanks,
      // if within reach, counts its whole length, which leaves `minimap_bars` a width of 0 and so
      // no bar.
      if (c != U' ' && c != U'\t') return false;
      ++n;
    }
    return true;
  });
  return n;
}

}  // namespace

std::size_t minimap_step(std::size_t line_count, float height) {
  const double n = static_cast<double>(std::max<std::size_t>(line_count, 1));
  if (!(height > 0)) return std::max<std::size_t>(line_count, 1);
  return std::max<std::size_t>(static_cast<std::size_t>(std::ceil(n / height)), 1);
}

// 400 lines on 600 points give 1.5. Short documents stop at 3, leaving gaps between bars; long
// ones stay at 1 so that bars remain visible.
float minimap_bar_height(std::size_t line_count, float height) {
  const float n = static_cast<float>(std::max<std::size_t>(line_count, 1));
  return std::clamp(height / n, 1.0f, 3.0f);
}

std::vector<MinimapLine> minimap_lines(const EditorDocument& doc, const ui::Rect& rect) {
  std::vector<MinimapLine> lines;
  const std::size_t count = doc.line_count();
  const std::size_t step = minimap_step(count, rect.height());
  // A column is one point wide, so an indent counted up to this limit already starts past the
  // strip's right inset.
  const auto reach = static_cast<std::size_t>(std::max(rect.width(), 0.0f)) + 1;
  for (std::size_t m = 0; m < count; m += step) {
    const std::size_t len = doc.line_len(m);
    if (len == 0) continue;
    lines.push_back(MinimapLine{m, len, indent_within(doc.text(), doc.line_start(m), len, reach)});
  }
  return lines;
}

// Each line's plain bar comes before its coloured spans, and the caller must paint in that order
// for the colours to end up on top.
std::vector<MinimapBar> minimap_bars(const std::vector<MinimapLine>& lines, std::size_t line_count,
                                     const std::map<std::size_t, std::vector<highlight::HighlightSpan>>& spans,
                                     const ui::Rect& rect, ui::Color32 color) {
  std::vector<MinimapBar> bars;
  const float h = rect.height();
  const float n = static_cast<float>(std::max<std::size_t>(line_count, 1));
  const float bar = minimap_bar_height(line_count, h);
  const float stop = rect.x1 - kBarInset;
  const auto add = [&](float x, float width, float y, ui::Color32 c) {
    // On a strip from 0 to 80, a line of 100 characters indented by 8 starts at 12 and is cut from
    // 92 to 64 points. A start beyond `stop` gives a negative width and no bar.
    width = std::min(width, stop - x);
    if (width > 0) bars.push_back(MinimapBar{ui::Rect{x, y, x + width, y + bar}, c});
  };
  for (const MinimapLine& l : lines) {
    // Placed by line number, not by sample index, so bars keep the same proportions as the frame
    // and the click position.
    const float y = rect.y0 + h * static_cast<float>(l.line) / n;
    add(rect.x0 + kBarInset + static_cast<float>(l.indent), static_cast<float>(l.len - l.indent), y, color);
    const auto it = spans.find(l.line);
    if (it == spans.end()) continue;
    for (const highlight::HighlightSpan& s : it->second) {
      if (s.end <= s.start) continue;
      add(rect.x0 + kBarInset + static_cast<float>(s.start), static_cast<float>(s.end - s.start), y,
          ui::Color32::rgba(s.color.r, s.color.g, s.color.b, s.color.a));
    }
  }
  return bars;
}

std::vector<MinimapBar> minimap_bars(const EditorDocument& doc,
                                     const std::map<std::size_t, std::vector<highlight::HighlightSpan>>& spans,
                                     const ui::Rect& rect, ui::Color32 color) {
  return minimap_bars(minimap_lines(doc, rect), doc.line_count(), spans, rect, color);
}

// Centres the view on the clicked place: halfway down the strip, with content of 10000 and 600
// visible, gives 5000 - 300 = 4700. Only the lower bound is applied here; the bottom of the strip
// gives 9700, past the last full view at 9400.
float minimap_scroll_for(float y, const ui::Rect& rect, float content_height, float visible_height) {
  const float h = rect.height();
  if (!(h > 0)) return 0;
  const float u = std::clamp((y - rect.y0) / h, 0.0f, 1.0f);
  return std::max(std::max(content_height, 1.0f) * u - visible_height / 2, 0.0f);
}

ui::Rect minimap_frame(const ui::Rect& rect, float scroll_y, float content_height, float visible_height) {
  const float h = rect.height();
  const float c = std::max(content_height, 1.0f);
  ui::Rect f;
  f.x0 = std::max(rect.x0 + 1, rect.x0);
  f.y0 = std::max(rect.y0 + h * scroll_y / c, rect.y0);
  f.x1 = std::min(f.x0 + std::max(rect.width() - 2, 1.0f), rect.x1);
  // The minimum height keeps the frame visible for a very tall document, but the strip's bottom
  // wins, so near the end the frame can be shorter than that.
  f.y1 = std::min(f.y0 + std::max(h * visible_height / c, kMinimapFrameMin), rect.y1);
  return f;
}

// True only when a request went out. Each exchange version is asked for once, remembered in
// `colours_asked` at sending rather than at the reply, so calling this every frame does not flood
// the worker.
bool EditorView::ask_minimap_colours(std::size_t line_count) {
  if (line_count > kMinimapWholeDocumentLines || !highlighting.link || !highlighting.exchange_version.known())
    return false;
  if (minimap.colours_asked == highlighting.exchange_version) return false;
  highlight_worker::send_highlight_range(*highlighting.link, highlighting.exchange_version.at(), 0, line_count);
  minimap.colours_asked = highlighting.exchange_version;
  return true;
}

void EditorView::show_minimap(ui::Context& ctx, const EditorDocument& doc, const ui::Rect& rect,
                              float content_height, float visible_height) {
  // 1. Whole-document colours for a short enough document.
  (void)ask_minimap_colours(doc.line_count());
  const ui::Visuals& visuals = ctx.visuals();
  const ui::Painter painter = ui::Painter::window();
  // 2. Background and the left edge.
  painter.rect_filled(rect, ui::CornerRadii::same(0), halved(visuals.extreme_bg));
  painter.line(ImVec2(rect.x0, rect.y0), ImVec2(rect.x0, rect.y1),
               ui::Stroke{1, times(visuals.weak_text_color(), 0.3f)});
  // 3-4. The sampled lines, measured once per version of the text and size
  // of the strip (each is a walk through the text), coloured every frame.
  if (!minimap.shape || !minimap.shape->version.is_for(doc.version()) || minimap.shape->width != rect.width() ||
      minimap.shape->height != rect.height()) {
    // The strip's position is not part of the key: the kept lines hold line numbers and character
    // counts, no coordinates, so moving the strip needs no new walk.
    minimap.shape = Minimap::Shape{TextVersion(doc.version()), rect.width(), rect.height(), minimap_lines(doc, rect)};
  }
  for (const MinimapBar& b : minimap_bars(minimap.shape->lines, doc.line_count(), highlighting.line_spans, rect,
                                          times(visuals.text_color(), 0.45f))) {
    painter.rect_filled(b.rect, ui::CornerRadii::same(0), b.color);
  }
  // 5. Click and drag scroll there.
  ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
  // ImGui asserts on a button of zero size, hence the minimum of one point.
  ImGui::InvisibleButton("editor_minimap", ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  const bool hovered = ImGui::IsItemHovered();
  // Stays true while the button is held, even with the pointer outside the strip;
  // `minimap_scroll_for` then clamps to the nearest end.
  const bool dragged = ImGui::IsItemActive();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if ((ImGui::IsItemClicked(ImGuiMouseButton_Left) || dragged) && rect.height() > 0 &&
      ImGui::IsMousePosValid()) {
    // Only a wish: the frame below is still drawn from `text.scroll_y`, so the repaint is what
    // lets the new position show.
    text.pending_scroll_y = minimap_scroll_for(ImGui::GetIO().MousePos.y, rect, content_height, visible_height);
    ctx.request_repaint("minimap scroll");
  }
  // 6. The part in sight.
  const ui::Rect f = minimap_frame(rect, text.scroll_y, content_height, visible_height);
  const bool dark = visuals.dark;
  const ui::Rect shadow{f.x0, f.y0 + 1, f.x1, f.y1 + 1};
  painter.rect_filled(shadow, ui::CornerRadii::same(kFrameRadius), ui::Color32::rgba(0, 0, 0, dark ? 90 : 40));
  const ui::Color32 sel = visuals.selection_bg;
  const bool lit = hovered || dragged;
  const ui::Color32 fill = lit ? lightened(sel, 50, dark ? 140 : 160) : lightened(sel, 55, dark ? 110 : 130);
  const ui::Stroke outline = lit ? ui::Stroke{2, lightened(sel, 80, 255)}
                                 : ui::Stroke{1.5f, lightened(sel, 70, dark ? 235 : 245)};
  painter.rect_filled(f, ui::CornerRadii::same(kFrameRadius), fill);
  // The outline lies outside the frame's edge.
  const float out = outline.width / 2;
  // A stroke is centred on its path, so growing the rectangle by half the width puts the inner
  // edge on the frame: 1 point for the lit width of 2. The radius grows equally to keep the
  // corners parallel.
  painter.rect_stroke(ui::Rect{f.x0 - out, f.y0 - out, f.x1 + out, f.y1 + out},
                      ui::CornerRadii::same(kFrameRadius + out), outline);
}

}  // namespace vessarin::editor
