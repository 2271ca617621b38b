// The card of a claimed or resumed mission: a green title row with the
// mission's id and status tag, the report's facts as two columns, or its
// free text when it has no facts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kClaimKeyChars = 24;
inline constexpr ui::Color32 kClaimStroke = ui::Color32::rgba(29, 109, 69, 128);

struct MissionClaimView {
  std::optional<std::string> mission_id;
  std::string title;
  std::optional<std::string> tag;
  std::vector<std::pair<std::string, std::string>> facts;
  std::string message;
  bool operator==(const MissionClaimView&) const = default;
};

MissionClaimView parse_mission_claim(std::string_view text);

void draw_mission_claim_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view result_text);

}  // namespace vessarin::tool_cards
