// Small rows shared by screens around the agent panel: the desktop actions
// of the computer-control overlay, the lane rows of the command center's
// popups, a name and value with a copy button, a label tinted when it is
// highlighted, a glyph dimmed while its feature is off, and the fixed-width
// row that holds a tool card's header. Hosts decide where they go.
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
inline constexpr char32_t kLaneGlyph = 0xE4AA;
inline constexpr char32_t kCopyValueGlyph = 0xE1CA;
inline constexpr char32_t kToggleGlyph = 0xE05C;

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
// At most 150 points wide: the lane glyph at 15 points and the label in
// `color`, and the count as an accent chip when there is one.
void draw_lane_row(ui::Context& ctx, std::string_view label, ui::Color32 color, std::optional<std::uint64_t> count);
// `width` wide: the name (78 x 18), a copy button ("Copy": the value goes to
// the clipboard as it is) and the value in the room left (at least 32).
// True when the value was copied this frame.
bool draw_copyable_value_row(ui::Context& ctx, float width, std::string_view name, std::string_view value);
// The text in `highlight_color` when highlighted, else in the weak text colour.
void draw_tinted_label(ui::Context& ctx, std::string_view text, bool highlighted, ui::Color32 highlight_color);
// The toggle glyph's colour: as given when on, scaled by 0.75 when off.
ui::Color32 toggle_glyph_color(bool on, ui::Color32 color);
void draw_toggle_glyph(ui::Context& ctx, bool on, ui::Color32 color);
// `width` wide, text truncated, `content` laid out left to right.
void draw_fixed_width_row(ui::Context& ctx, float width, const std::function<void()>& content);

// A glyph at 13 points (in `color`, else the normal text colour) on a button
// of at least 22 x 22 points; hovered: the hand and the tooltip.
ui::ButtonResponse small_icon_button(ui::Context& ctx, std::string_view id, char32_t glyph, std::string_view tooltip,
                                     std::optional<ui::Color32> color = std::nullopt);

}  // namespace vessarin::widgets
