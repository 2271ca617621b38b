#include "tool_cards/compact_card.hpp"

#include <array>
#include <utility>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "util/text.hpp"

namespace vessarin::tool_cards {

namespace {

struct CompactToolMarker {
  std::string_view tool;
  CompactResultMarker marker;
};

constexpr CompactToolMarker kCompactToolMarkers[] = {
    {"Handoff", {0xEA4E, std::nullopt}},
    {"AskUser", {0xE16E, std::nullopt}},
    {"OpenPanel", {0xE5DE, std::nullopt}},
    {"ReadImage", {0xE2CA, std::nullopt}},
    {"SetSetting", {0xE432, kCardGreen}},
    {"Screenshot", {0xE7C8, std::nullopt}},
    {"ComputerControl", {0xE7C8, std::nullopt}},
    {"MissionTodos", {0xEADC, kCardGreen}},
    {"MissionComplete", {0xEADC, kCardGreen}},
    {"MissionCheckpoint", {0xEADC, kCardGreen}},
    {"MissionClaim", {0xE244, kCardGreen}},
    {"MissionResume", {0xE244, kCardGreen}},
    {"MissionBlock", {0xE4E0, kCardAmber}},
};

}  // namespace

std::string compact_display_text(std::string_view result_text) {
  return chat_text::replace_unsupported_glyphs(trim_card_text(result_text));
}

CompactResultMarker compact_result_marker(std::string_view tool_name, std::string_view text) {
  if (text.starts_with("Refused:") || text.starts_with("[error]")) return {0xE3DE, kCardRed};
  if (text.starts_with("[cancelled]")) return {0xE4F8, kCardAmber};
  if (tool_name == "CampaignStatus") {
    const std::string lower = text::to_lower_ascii(text);
    if (lower.find("blocked") != std::string::npos || lower.find("stuck") != std::string::npos) {
      return {0xE4E0, kCardAmber};
    }
    if (lower.find("ready for operator review") != std::string::npos) return {0xE184, kCardGreen};
    return {0xE622, std::nullopt};
  }
  for (const CompactToolMarker& m : kCompactToolMarkers) {
    if (m.tool == tool_name) return m.marker;
  }
  return {0xE2CE, std::nullopt};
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
