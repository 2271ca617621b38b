// The progress tab's badges as a row of framed tiles whose border tells the
// tier (locked, bronze, silver, gold), and the tile content inside a frame:
// the badge's icon, its name and its progress or "Maxed".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::tool_cards {

// A badge record of the progress tab.
struct Badge {
  std::string icon_key;   // "flag", "rocket", "target", "compass", "trend-up", ...
  std::uint32_t tier = 0;  // 0 locked, 1 bronze, 2 silver, 3 or more gold
  std::string name;
  std::uint64_t progress = 0;  // toward the next tier
  std::uint64_t goal = 0;      // of the next tier; 0 with a tier reached: maxed
};

// The icon font's glyph for an achievement's icon key ("bug", "flag",
// "broom", "brain", "medal", "flame", "rocket", "target", "compass",
// "trend-up"); U+E67E for any other key. The achievement toasts use it too.
char32_t icon_for_key(std::string_view key);

inline constexpr ui::Color32 kBronze = ui::Color32::rgb(205, 127, 50);
inline constexpr ui::Color32 kSilver = ui::Color32::rgb(192, 199, 208);
inline constexpr ui::Color32 kGold = ui::Color32::rgb(230, 192, 74);
// Bronze, silver, gold for tiers 1, 2, 3 and above; the weak text colour when locked.
ui::Color32 tier_color(std::uint32_t tier, ui::Color32 weak_text);
// The tile's border: the tier colour × 0.6, or the weak colour × 0.3 when locked
// (all four channels, premultiplied).
ui::Color32 tier_stroke_color(std::uint32_t tier, ui::Color32 weak_text);
// "{} / {}" of the progress, or "{icon}  Maxed" once a tier is reached and
// no next goal is left (a one-tier achievement earned, or every tier).
std::string badge_progress_text(const Badge& badge);

// The tile content: the icon at 22 points in the tier colour (weak when
// locked), the name (strong) and the progress text (weak, small).
void draw_badge_tile(ui::Context& ctx, bool unlocked, ui::Color32 tier_colour, char32_t icon, const Badge& badge);
// The row of framed tiles, 8 points apart; nothing for no badges.
void draw_tier_badges(ui::Context& ctx, std::span<const Badge> badges);

}  // namespace vessarin::tool_cards
