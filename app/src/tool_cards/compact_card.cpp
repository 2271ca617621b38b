#include "tool_cards/compact_card.hpp"

#include <optional>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "tools/base/tool_table.hpp"
#include "ui/icons.hpp"
#include "util/text.hpp"

namespace vessarin::tool_cards {

namespace {

// The glyph and colour of each compact marker the tool table names.
std::optional<CompactResultMarker> marker_of(tools::CompactMark mark) {
  using M = tools::CompactMark;
  switch (mark) {
    case M::Handoff: return CompactResultMarker{ui::code_point(ui::Icon::HandArrowDown), std::nullopt};
    case M::Question: return CompactResultMarker{ui::code_point(ui::Icon::ChatCircleText), std::nullopt};
    case M::Panel: return CompactResultMarker{ui::code_point(ui::Icon::ArrowSquareOut), std::nullopt};
    case M::Image: return CompactResultMarker{ui::code_point(ui::Icon::Image), std::nullopt};
    case M::Setting: return CompactResultMarker{ui::code_point(ui::Icon::Sliders), kCardGreen};
    case M::Screen: return CompactResultMarker{ui::code_point(ui::Icon::CursorClick), std::nullopt};
    case M::MissionProgress: return CompactResultMarker{ui::code_point(ui::Icon::ListChecks), kCardGreen};
    case M::MissionClaim: return CompactResultMarker{ui::code_point(ui::Icon::Flag), kCardGreen};
    case M::MissionBlocked: return CompactResultMarker{ui::code_point(ui::Icon::Warning), kCardAmber};
    case M::Default:
    case M::CampaignStatus: break;
  }
  return std::nullopt;
}

}  // namespace

std::string compact_display_text(std::string_view result_text) {
  return chat_text::replace_unsupported_glyphs(trim_card_text(result_text));
}

CompactResultMarker compact_result_marker(std::string_view tool_name, std::string_view text) {
  if (text.starts_with("Refused:") || text.starts_with("[error]"))
    return {ui::code_point(ui::Icon::Prohibit), kCardRed};
  if (text.starts_with("[cancelled]")) return {ui::code_point(ui::Icon::XCircle), kCardAmber};
  const tools::ToolDescriptor* tool = tools::find_tool(tool_name);
  const tools::CompactMark mark = tool != nullptr ? tool->compact : tools::CompactMark::Default;
  if (mark == tools::CompactMark::CampaignStatus) {
    const std::string lower = text::to_lower_ascii(text);
    if (lower.find("blocked") != std::string::npos || lower.find("stuck") != std::string::npos) {
      return {ui::code_point(ui::Icon::Warning), kCardAmber};
    }
    if (lower.find("ready for operator review") != std::string::npos)
      return {ui::code_point(ui::Icon::CheckCircle), kCardGreen};
    return {ui::code_point(ui::Icon::FlagBanner), std::nullopt};
  }
  return marker_of(mark).value_or(CompactResultMarker{ui::code_point(ui::Icon::Info), std::nullopt});
}

void draw_compact_result_card(ui::Context& ctx, std::string_view tool_name, std::string_view result_text) {
  const ui::Visuals& v = ctx.visuals();
  const std::string text = compact_display_text(result_text);
  const CompactResultMarker marker = compact_result_marker(tool_name, text);
  card_frame(usual_card_style(v), [&](float) {
    draw_icon_note(ctx, marker.icon, text, marker.colour.value_or(v.weak_text_color()));
  });
}

}  // namespace vessarin::tool_cards
