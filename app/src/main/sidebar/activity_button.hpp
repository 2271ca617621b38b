// The activity bar's item: a 38 x 38 icon button with a selected, hovered
// and dim look and a count badge, and the small pure rules behind it (the
// badge text and its colour, each item's icon and hover text, the changed
// file count of the source-control badge, the agents' sigil glyphs).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scm/status_snapshot.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::app {

inline constexpr float kActivityItemSide = 38;

// The badge's text: the count below 1000, else "999+".
std::string activity_badge_text(std::uint64_t count);
// Dark text (#1d2021) on a light accent (luminance 0.299 r + 0.587 g +
// 0.114 b above 145), white on a dark one.
ui::Color32 activity_badge_text_color(ui::Color32 accent);

// The nine built-in items, top to bottom.
inline constexpr SidebarView kActivityItems[] = {
    SidebarView::Files,  SidebarView::Search, SidebarView::SourceControl, SidebarView::Memory,    SidebarView::Artifacts,
    SidebarView::Skills, SidebarView::Agents, SidebarView::Missions,      SidebarView::Extensions};
// The tour anchor of a built-in item ("sidebar-files", "sidebar-source-control",
// "sidebar-memory", "sidebar-missions"); empty for the others.
std::string_view activity_tour_anchor(SidebarView view);
// The built-in item's hover text, naming the badge's count where it has one.
std::string activity_item_hover(SidebarView view, std::uint64_t count);

// Above every side bar view but Missions: its title in the weak text style,
// cut at the side bar's right edge, and a separator.
void draw_sidebar_title(ui::Context& ctx, SidebarView view);
// The same title row for an extension's view.
void draw_sidebar_title_text(ui::Context& ctx, std::string_view title);

// The glyph of an agent's sigil: a known sigil glyph as is, else a fallback
// chosen by `index` (0..4); any other index gives the default U+E18A.
char32_t agent_sigil_glyph(std::string_view sigil, int index);

// The colours an item is painted with.
struct ActivityLook {
  ui::Color32 text;            // icon
  ui::Color32 accent;          // selected bar and badge
  ui::Color32 panel_fill;      // behind the items
  ui::Color32 selection_fill;  // the hover fill, before its 25 % strength
};
// From the window's visuals and the theme's background.
ActivityLook activity_look(const ui::Context& ctx, ui::Color32 background);

struct ActivityButtonResponse {
  bool clicked = false;
  bool hovered = false;
  ui::Rect rect;
};

// One item at the cursor; the badge shows only with `show_badge` and a
// count that is not 0.
ActivityButtonResponse activity_button(ui::Context& ctx, const ActivityLook& look, std::string_view id, char32_t glyph,
                                       bool selected, bool show_badge, std::uint64_t count);

// What a click on an extension's item does: with its view open and the side
// bar shown, fold the side bar (the view stays the open one); else open it.
enum class ExtensionItemClick : std::uint8_t { Open, Fold };
ExtensionItemClick extension_item_click(bool selected, bool sidebar_visible);

// What a click on a built-in item does.
enum class ActivityClick : std::uint8_t { Select, Fold, Nothing };
// `is_current`: the item is the shown view and the side bar is visible;
// `tour_holds`: a tour's current step points at this item.
ActivityClick activity_click(bool extension_open, bool is_current, bool tour_holds);

}  // namespace vessarin::app
