// The skills tab's short guide on driving a browser from agents: a title, a
// lead sentence and six numbered tips pointing to the MCP, skill and secret
// facilities; and the tab's plain weak label.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::tool_cards {

inline constexpr std::string_view kBrowserGuideTitle = "Browser automation workflow";
inline constexpr std::string_view kBrowserGuideLead =
    "Use existing MCP/skill/plugin tooling for local browser control; the parked Extensions panel is not required.";
extern const std::array<std::string_view, 6> kBrowserGuideTips;
inline constexpr ui::Color32 kTipNumberColor = ui::Color32::rgb(90, 209, 230);

// "{}." with index + 1.
std::string numbered_tip_label(std::size_t index);

// The number (small, strong, cyan), then the tip wrapping beside it.
// Returns where the number and the text went.
struct NumberedTipRects {
  ui::Rect number;
  ui::Rect text;
};
NumberedTipRects draw_numbered_tip(ui::Context& ctx, std::size_t index, std::string_view tip);
// The guide; reports where each tip went.
std::array<NumberedTipRects, 6> draw_browser_automation_guide(ui::Context& ctx);
// The text in the weak text colour at the normal size.
void draw_weak_label(ui::Context& ctx, std::string_view text);

}  // namespace vessarin::tool_cards
