/*
 * Maps achievement records to colours, glyphs and progress text, and draws them as a single row of
 * framed tiles. draw_tier_badges derives colour, glyph and the unlocked flag from each record and
 * passes them to draw_badge_tile, which draws the content inside the frame. Nothing is kept
 * between frames.
 */
#include "tool_cards/tier_badges.hpp"

#include <imgui.h>

#include <array>
#include <utility>

#include "chat_text/text_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::tool_cards {

namespace {

// The one table of achievement icons: the tiles and the achievement toasts
// both read it, so a badge and its toast never show different glyphs.
constexpr std::array<std::pair<std::string_view, char32_t>, 10> kBadgeIcons = {{
    {"bug", ui::code_point(ui::Icon::Bug)},
    {"flag", ui::code_point(ui::Icon::Flag)},
    {"broom", ui::code_point(ui::Icon::Broom)},
    {"brain", ui::code_point(ui::Icon::Brain)},
    {"medal", ui::code_point(ui::Icon::Medal)},
    {"flame", ui::code_point(ui::Icon::Flame)},
    {"rocket", ui::code_point(ui::Icon::RocketLaunch)},
    {"target", ui::code_point(ui::Icon::Target)},
    {"compass", ui::code_point(ui::Icon::Compass)},
    {"trend-up", ui::code_point(ui::Icon::TrendUp)},
}};

}  // namespace

// The match is exact and case-sensitive. An empty or unknown key falls through the table to the
// trophy, so a tile is never without a glyph.
char32_t icon_for_key(std::string_view key) {
  for (const auto& [name, glyph] : kBadgeIcons)
    if (name == key) return glyph;
  return ui::code_point(ui::Icon::Trophy);
}

ui::Color32 tier_color(std::uint32_t tier, ui::Color32 weak_text) {
  switch (tier) {
    case 0: return weak_text;
    case 1: return kBronze;
    case 2: return kSilver;
    // Tiers above 3 stay gold, so an unexpectedly high tier needs no case of its own.
    default: return kGold;
  }
}

ui::Color32 tier_stroke_color(std::uint32_t tier, ui::Color32 weak_text) {
  return tier == 0 ? ui::scale_color(weak_text, 0.3f) : ui::scale_color(tier_color(tier, weak_text), 0.6f);
}

std::string badge_progress_text(const Badge& badge) {
  // Every tier reached leaves no next goal, whether the achievement has one
  // tier or three.
  if (badge.tier > 0 && badge.goal == 0) return ui::icon_text(ui::Icon::Star) + "  Maxed";
  return std::to_string(badge.progress) + " / " + std::to_string(badge.goal);
}

// The unlocked flag and colour are taken as given and not checked against badge.tier, so a caller
// must derive them from the same record.
void draw_badge_tile(ui::Context& ctx, bool unlocked, ui::Color32 tier_colour, char32_t icon, const Badge& badge) {
  const ui::Visuals& v = ctx.visuals();
  const float small = widgets::small_text_size();
  // The group joins the three stacked labels into one layout item.
  ImGui::BeginGroup();
  widgets::card_label(widgets::glyph_text(icon), {22, ui::FontFamily::proportional(), unlocked ? tier_colour : v.weak_text_color(),
                                widgets::TextFit::Extend});
  widgets::card_label(chat_text::replace_unsupported_glyphs(badge.name),
             {small, ui::FontFamily::proportional(), unlocked ? widgets::strong_text_color(v) : v.weak_text_color(),
              widgets::TextFit::Extend});
  widgets::card_label(badge_progress_text(badge),
             {small, ui::FontFamily::proportional(), v.weak_text_color(), widgets::TextFit::Extend});
  ImGui::EndGroup();
}

void draw_tier_badges(ui::Context& ctx, std::span<const Badge> badges) {
  if (badges.empty()) return;
  const ui::Color32 weak = ctx.visuals().weak_text_color();
  bool first = true;
  for (const Badge& badge : badges) {
    // SameLine goes before every tile but the first, so the row starts on its own line and no gap
    // trails the last tile. Nothing here wraps the row.
    if (!first) ImGui::SameLine(0, 8);
    first = false;
    const ui::Color32 colour = tier_color(badge.tier, weak);
    ui::Frame frame;
    frame.margins(ui::Margin{12, 12, 10, 10})
        .rounded(9)
        .stroked(ui::Stroke{1, widgets::to_straight_alpha(tier_stroke_color(badge.tier, weak))});
    frame.show([&] { draw_badge_tile(ctx, badge.tier > 0, colour, icon_for_key(badge.icon_key), badge); });
  }
}

}  // namespace vessarin::tool_cards
