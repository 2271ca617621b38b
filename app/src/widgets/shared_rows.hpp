// Small pieces shared by screens around the agent panel: the desktop actions
// of the computer-control overlay, the actors' badges, the accent colour and
// the small icon button. Hosts decide where they go.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"

namespace vessarin::widgets {

// Who did a desktop action.
enum class DesktopActor : std::uint8_t { Agent = 0, Operator = 1, System = 2, Other = 3 };

struct DesktopAction {
  std::string text;
  DesktopActor actor = DesktopActor::Other;
  bool operator==(const DesktopAction&) const = default;
};

inline constexpr std::string_view kNoDesktopActionYet = "Waiting for the first desktop action";

// The badge and its colour for an actor.
struct ActorBadge {
  std::string_view text;
  ui::Color32 color;
};
ActorBadge actor_badge(const ui::Visuals& v, DesktopActor actor);
// The accent: the selection stroke, or the selection fill when the stroke is
// fully transparent.
ui::Color32 accent_of(const ui::Visuals& v);

// One row per action (badge, then its text), truncated, never wrapped; an
// empty list shows "Waiting for the first desktop action".
void draw_desktop_action_feed(ui::Context& ctx, const std::vector<DesktopAction>& actions);

// A glyph at 13 points (in `color`, else the normal text colour) on a button
// of at least 22 x 22 points; hovered: the hand and the tooltip.
ui::ButtonResponse small_icon_button(ui::Context& ctx, std::string_view id, char32_t glyph, std::string_view tooltip,
                                     std::optional<ui::Color32> color = std::nullopt);

}  // namespace vessarin::widgets
