/*
 * Draws the opening row of a done mission's completion as a wrapping line of labels and chips. The
 * XP and the level-ups are passed apart from the completion, so their chips can show when there is
 * none. Each chip sets its limit from the space left on the line, and text that comes from data
 * has its unsupported glyphs replaced before it is drawn.
 */
#include "mission_views/mission_completion_row.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel {

namespace {

using widgets::CardText;
using widgets::TextFit;

// The memory counts' chip, the transcript's memory credit colour.
constexpr ui::Color32 kMemoryViolet = ui::Color32::rgb(157, 140, 255);

std::string row_safe(std::string_view text) { return chat_text::replace_unsupported_glyphs(text); }

std::string row_icon_text(char32_t icon, std::string_view sep, std::string_view text) {
  return widgets::glyph_text(icon) + std::string(sep) + std::string(text);
}

CardText row_small(ui::Color32 colour) {
  return {widgets::small_text_size(), ui::FontFamily::proportional(), colour, TextFit::Extend};
}
CardText row_body(ui::Color32 colour, TextFit fit = TextFit::Extend) {
  return {ui::kProportionalSizes[0], ui::FontFamily::proportional(), colour, fit};
}

}  // namespace

ui::Rect xp_chip(ui::Context&, char32_t icon, std::string_view text, ui::Color32 colour) {
  // 500 points of space give a limit of 240, 150 give 150 and 40 give 96, so in a narrow place a
  // chip may be wider than the space left instead of shrinking to nothing.
  const float cap = std::max(96.0f, std::min(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 240.0f));
  ui::Frame frame;
  frame.margins(ui::Margin{6, 6, 3, 3})
      .rounded(5)
      .filled(widgets::to_straight_alpha(ui::scale_color(colour, 0.1f)))
      .stroked(ui::Stroke{1, widgets::to_straight_alpha(ui::scale_color(colour, 0.42f))});
  return frame
      .show([&] {
        // 12 is the left and right margin together: under a limit of 240 the text gets 228, and
        // the whole chip comes to 240.
        ui::RightEdgeScope edge(ImGui::GetCursorScreenPos().x + cap - 12);
        widgets::card_label(row_icon_text(icon, "  ", row_safe(text)), row_body(colour, TextFit::Truncate));
      })
      .rect;
}

void draw_mission_completion_row(ui::Context& ctx, ui::Color32 colour, const chat_text::MissionCompletionInfo* completion,
                                 std::uint32_t xp, std::size_t level_ups, ui::Color32 chip_colour) {
  // Pushed for the whole row and popped after `finish`; a return added in between would leave
  // ImGui's style stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  ui::Row row(ctx, ui::text_id("mission_completion"), ui::RowLayout::Wrapping, 6);
  row.item([&] {
    widgets::card_label(row_icon_text(ui::code_point(ui::Icon::FlagCheckered), "  ", "Complete"), row_body(colour));
    if (completion != nullptr) {
      // A summary of blanks only gets no tooltip.
      const std::string_view trimmed = text::trim(completion->summary);
      if (!trimmed.empty()) widgets::hover_tooltip(ctx, "completion_summary", row_safe(trimmed));
    }
  });
  if (completion != nullptr && completion->completed_at) {
    row.item([&] {
      widgets::card_label(row_safe(chat_text::completion_time_label(*completion->completed_at)),
                          row_small(ctx.visuals().weak_text_color()));
    });
  }
  if (xp > 0)
    row.item([&] { xp_chip(ctx, ui::code_point(ui::Icon::Lightning), "+" + std::to_string(xp) + " XP", chip_colour); });
  if (level_ups > 0)
    row.item(
        [&] { xp_chip(ctx, ui::code_point(ui::Icon::CaretUp), chat_text::level_ups_text(level_ups), chip_colour); });
  // Unlike the XP and level-up chips, which zero hides, this one also shows empty counts:
  // "recalled 0 - linked 0".
  if (completion != nullptr) {
    row.item([&] {
      xp_chip(ctx, ui::code_point(ui::Icon::Brain),
              "recalled " + std::to_string(completion->recalled) + " - linked " + std::to_string(completion->linked),
              kMemoryViolet);
    });
  }
  row.finish();
  ImGui::PopStyleVar();
}

}  // namespace vessarin::agent_panel
