#include "tool_cards/diff_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/parse_cache.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/widgets.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::tool_cards {

DiffView parse_diff_result(std::string_view text) {
  DiffView view;
  std::vector<std::string_view> lines = card_lines(text);
  if (lines.empty()) return view;
  view.summary = lines.front();
  view.lines.assign(lines.begin() + 1, lines.end());
  return view;
}

DiffLineKind diff_line_kind(std::string_view line) {
  if (line.starts_with('+')) return DiffLineKind::Added;
  if (line.starts_with('-')) return DiffLineKind::Removed;
  return DiffLineKind::Other;
}

std::optional<ui::Color32> diff_band(const ui::Visuals& v, DiffLineKind kind) {
  switch (kind) {
    case DiffLineKind::Added: return ui::scale_color(kDiffAdded, v.dark ? 0.16f : 0.12f);
    case DiffLineKind::Removed: return ui::scale_color(kDiffRemoved, v.dark ? 0.18f : 0.13f);
    case DiffLineKind::Other: break;
  }
  return std::nullopt;
}

ui::Color32 diff_text_colour(const ui::Visuals& v, DiffLineKind kind) {
  switch (kind) {
    case DiffLineKind::Added: return kDiffAdded;
    case DiffLineKind::Removed: return kDiffRemoved;
    case DiffLineKind::Other: break;
  }
  return v.weak_text_color();
}

DiffCardReport draw_diff_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view result_text) {
  const ui::Visuals& v = ctx.visuals();
  const DiffView& diff = cached_parse<DiffView>(ctx, card_id, result_text, parse_diff_result);
  DiffCardReport report;
  CardFrameStyle style;
  style.stroke = ui::scale_color(v.noninteractive.bg_stroke.color, 0.6f);
  style.fill = ui::scale_color(v.extreme_bg, 0.6f);
  style.radius = 4;
  style.item_spacing_y = 1;
  ui::IdScope scope(card_id);
  card_frame(style, [&](float) {
    const ImVec2 head = ImGui::GetCursorScreenPos();
    const float row_w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    float count_w = 0;
    std::string count;
    if (!diff.lines.empty()) {
      count = std::to_string(diff.lines.size()) + " lines";
      ui::TextFormat f;
      f.size = card_small_size();
      count_w = ui::measure_text(count, f).x;
    }
    ImGui::BeginGroup();
    {
      ui::RightEdgeScope edge(head.x + std::max(row_w - count_w - (count_w > 0 ? 6 : 0), 1.0f));
      small_label(chat_text::replace_unsupported_glyphs(diff.summary.substr(0, std::min<std::size_t>(diff.summary.size(), 4096))),
                  v.weak_text_color());
    }
    ImGui::EndGroup();
    const float head_bottom = ImGui::GetItemRectMax().y;
    if (!count.empty()) {
      ImGui::SetCursorScreenPos(ImVec2(head.x + row_w - count_w, head.y));
      small_label(count, v.weak_text_color());
    }
    ImGui::SetCursorScreenPos(ImVec2(head.x, std::max(head_bottom, ImGui::GetItemRectMax().y)));
    ImGui::Dummy(ImVec2(row_w, 0));
    if (diff.lines.empty()) return;
    ImGui::Dummy(ImVec2(0, 3));
    ui::Frame box;
    box.margins(ui::Margin::same(2)).filled(paint_colour(ui::scale_color(v.extreme_bg, 0.45f))).rounded(3).fixed_width(row_w);
    box.show([&] {
      const std::size_t shown = diff.shown();
      ui::ScrollAreaOptions o;
      o.height = std::max(std::min(kDiffBoxHeight, static_cast<float>(shown) * kCodeRowHeight), 64.0f);
      ui::scroll_area(ctx, "diff_box_" + std::to_string(ui::with_word(card_id, "diff_box")), o, [&] {
        report.rows = draw_virtual_rows(shown, kCodeRowHeight, [&](std::size_t i) {
          const std::string_view line = diff.lines[i];
          const DiffLineKind kind = diff_line_kind(line);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          if (const auto band = diff_band(v, kind)) {
            const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
            ui::Painter::window().rect_filled(ui::Rect{at.x, at.y, at.x + w, at.y + kCodeRowHeight}, {},
                                              paint_colour(*band));
          }
          widgets::add_mono_row_label(
              ctx, chat_text::replace_unsupported_glyphs(line.substr(0, std::min<std::size_t>(line.size(), 4096))),
                                                      diff_text_colour(v, kind));
        });
      });
      if (diff.hidden() > 0) {
        ImGui::Dummy(ImVec2(0, 2));
        small_label("\u2026 +" + std::to_string(diff.hidden()) + " more lines", v.weak_text_color());
      }
    });
  });
  return report;
}

}  // namespace vessarin::tool_cards
