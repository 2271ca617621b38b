/*
 * Draws labels and separator lines at the ImGui cursor and claims their space with a Dummy, so
 * that layout and hover tests see an ordinary item. hover_tooltip asks about the last item, so it
 * has to be called right after the item it explains; it passes the answer to tooltip_while, which
 * remembers the hover state between frames.
 */
#include "widgets/card_text.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "util/text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::widgets {

ui::Rect card_label(std::string_view text, const CardText& style) {
  ui::TextFormat format;
  format.size = style.size;
  format.family = style.family;
  format.color = to_straight_alpha(style.color);
  ui::LayoutOptions options;
  const float available = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  if (style.fit == TextFit::Wrap) {
    options.wrap_width = available;
  } else if (style.fit == TextFit::Truncate) {
    options.wrap_width = available;
    options.max_rows = 1;
    // With a single row, the cut may fall inside a long word and not only between words.
    options.break_anywhere = true;
  }
  const ui::Galley galley = ui::layout_text(text, format, options);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Marks where this label's vertices begin, so the slant below moves both copies of strong text
  // and nothing drawn earlier.
  const int first = list->VtxBuffer.Size;
  ui::paint_galley(list, at, galley);
  if (style.strong) ui::paint_galley(list, ImVec2(at.x + 1, at.y), galley);
  if (style.italic) ui::slant_painted_galley(list, first, at, galley);
  const float extra = style.strong ? 1.0f : 0.0f;
  // The second copy of strong text adds one point of width.
  const ImVec2 size(std::max(galley.size.x + extra, 1.0f), std::max(galley.size.y, style.size));
  ImGui::Dummy(size);
  return ui::Rect{at.x, at.y, at.x + size.x, at.y + size.y};
}

void card_separator(const ui::Visuals& visuals, float width) {
  const float w = width > 0 ? width : std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, 1));
  const ui::Stroke stroke = visuals.noninteractive.bg_stroke;
  // Half a point down, a 1-point line fills exactly the row claimed above.
  ui::Painter::window().line(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + w, at.y + 0.5f),
                             ui::Stroke{std::max(stroke.width, 1.0f), stroke.color});
}

void hover_tooltip(ui::Context& ctx, std::string_view key, std::string_view text) {
  tooltip_while(ctx, key, ImGui::IsItemHovered(), text);
}

void draw_text_tooltip(ui::Context& ctx, std::string_view text) {
  (void)ctx;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetFontSize() * 30.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

void tooltip_while(ui::Context& ctx, std::string_view key, bool hovered, std::string_view text) {
  // Storage and id are taken before BeginTooltip makes the tooltip the current window. Regions in
  // the same ID scope need different keys, or they would share one remembered state.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetID(key.data(), key.data() + key.size());
  const bool was = storage->GetBool(id, false);
  if (hovered) {
    ImGui::BeginTooltip();
    draw_text_tooltip(ctx, text);
    ImGui::EndTooltip();
    if (!was) ctx.request_repaint("tooltip shown");
  }
  if (hovered != was) storage->SetBool(id, hovered);
}

ui::Color32 strong_text_color(const ui::Visuals& visuals) { return visuals.active.fg_stroke.color; }

std::string glyph_text(char32_t code_point) {
  std::string out;
  text::append_utf8(out, code_point);
  return out;
}

std::string glyph_label(char32_t glyph, std::string_view text) {
  std::string out;
  text::append_utf8(out, glyph);
  out += "  ";
  out += text;
  return out;
}

}  // namespace vessarin::widgets
