/*
 * Draws the activity bar's buttons and the side bar's title, and decides what a click on a button
 * means. A look is derived once from the context's visuals and passed to the button, which
 * reserves its area through ImGui, paints over it and returns the click, hover and rectangle. The
 * click rules are separate pure functions, so drawing a button changes no view by itself. Labels,
 * badge text and tour anchors are plain lookups by view or count.
 */
#include "main/sidebar/activity_button.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

#include "board/board_text.hpp"
#include "ui/fonts.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "theme/theme_visuals.hpp"

namespace vessarin::app {

std::string activity_badge_text(std::uint64_t count) {
  // 999 is shown as it is; from 1000 on the text stays "999+", which bounds the badge's width.
  return count < 1000 ? std::to_string(count) : std::string("999+");
}

ui::Color32 activity_badge_text_color(ui::Color32 accent) {
  // Weighted brightness on a 0 to 255 scale: full green gives about 150 and gets dark text, full
  // red about 76 and gets white.
  const float luminance = 0.299f * accent.r + 0.587f * accent.g + 0.114f * accent.b;
  return luminance > 145 ? ui::Color32::rgb(0x1d, 0x20, 0x21) : ui::Color32::rgb(255, 255, 255);
}

std::string activity_item_hover(SidebarView view, std::uint64_t count) {
  const std::string n = std::to_string(count);
  switch (view) {
    case SidebarView::Files: return "Explorer";
    case SidebarView::Search: return "Search";
    case SidebarView::SourceControl:
      // Zero yields the bare name, which the side bar's title relies on; one has its own singular
      // wording.
      if (count == 0) return "Source Control";
      return count == 1 ? "Source Control (1 changed file)" : "Source Control (" + n + " changed files)";
    case SidebarView::Memory:
      return count == 0 ? "Memory" : "Memory (" + n + " to tidy \xE2\x80\x94 open Review)";
    case SidebarView::Artifacts: return "Artifacts";
    case SidebarView::Skills: return "Skills";
    case SidebarView::Agents: return "Agents";
    case SidebarView::Missions:
      if (count == 0) return "Missions";
      return count == 1 ? "Missions (1 campaign ready for review)" : "Missions (" + n + " campaigns ready for review)";
    case SidebarView::Extensions: return "Extensions";
  }
  return {};
}

// A view without an anchor gives an empty string. The results point at string literals, so they
// stay valid after the call.
std::string_view activity_tour_anchor(SidebarView view) {
  switch (view) {
    case SidebarView::Files: return "sidebar-files";
    case SidebarView::SourceControl: return "sidebar-source-control";
    case SidebarView::Memory: return "sidebar-memory";
    case SidebarView::Missions: return "sidebar-missions";
    default: return {};
  }
}

void draw_sidebar_title_text(ui::Context& ctx, std::string_view title) {
  ui::TextFormat format;
  format.size = ImGui::GetFontSize();
  // The remaining width can be negative in a very narrow side bar, so it is held at zero before
  // the title is cut.
  const std::string cut = ui::cut_to_width(title, format, std::max(0.0f, ImGui::GetContentRegionAvail().x));
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().to_float());
  ImGui::TextUnformatted(cut.c_str());
  // Popped before the separator, so the weak colour covers the title alone and ImGui's style stack
  // stays balanced.
  ImGui::PopStyleColor();
  ImGui::Separator();
}

void draw_sidebar_title(ui::Context& ctx, SidebarView view) {
  // The Missions view gets neither title nor separator from here.
  if (view == SidebarView::Missions) return;
  draw_sidebar_title_text(ctx, activity_item_hover(view, 0));
}

ExtensionItemClick extension_item_click(bool selected, bool sidebar_visible) {
  // Only the selected item of a visible side bar folds; if the bar is hidden, the same click opens
  // it again.
  return selected && sidebar_visible ? ExtensionItemClick::Fold : ExtensionItemClick::Open;
}

char32_t agent_sigil_glyph(std::string_view sigil, int index) { return board::agent_sigil_glyph(sigil, index); }

ActivityLook activity_look(const ui::Context& ctx, ui::Color32 background) {
  const ui::Visuals& v = ctx.visuals();
  ActivityLook look;
  look.text = v.text_color();
  // A fully transparent selection stroke would make the marker and badge invisible, so the
  // selection background stands in.
  look.accent = v.selection_stroke.color.is_transparent() ? v.selection_bg : v.selection_stroke.color;
  look.panel_fill = background;
  look.selection_fill = v.selection_bg;
  return look;
}

ActivityButtonResponse activity_button(ui::Context& ctx, const ActivityLook& look, std::string_view id, char32_t glyph,
                                       bool selected, bool show_badge, std::uint64_t count) {
  (void)ctx;
  ActivityButtonResponse out;
  // The buttons share the label "##activity", so the pushed id is what tells them apart; two equal
  // ids in one window would clash. The copy supplies the terminating null that a string_view does
  // not promise.
  ImGui::PushID(std::string(id).c_str());
  out.clicked = ImGui::InvisibleButton("##activity", ImVec2(kActivityItemSide, kActivityItemSide));
  out.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  // These calls describe the last submitted item, so they must run before anything else is
  // submitted.
  const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
  out.rect = ui::Rect{mn.x, mn.y, mx.x, mx.y};
  const ui::Rect& r = out.rect;
  const ui::Rect inset{r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3};
  const ui::Painter p = ui::Painter::window();
  if (out.hovered) ui::set_cursor(ui::Cursor::PointingHand);
  ui::Color32 icon = look.text;
  // Selection takes precedence over hover, so a hovered selected button keeps its accent look;
  // with neither, there is no background and the icon is dimmed.
  if (selected) {
    p.rect_filled(inset, ui::CornerRadii::same(6), theme::lerp_color(look.panel_fill, look.accent, 0.16f));
    p.rect_filled(ui::Rect{r.x0, r.y0 + 3, r.x0 + 2.5f, r.y1 - 3}, ui::CornerRadii::same(1), look.accent);
  } else if (out.hovered) {
    p.rect_filled(inset, ui::CornerRadii::same(6), ui::scale_color(look.selection_fill, 0.25f));
  } else {
    icon = ui::scale_color(look.text, 0.45f);
  }
  p.paint_icon_glyph(ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f), ui::Align2::center_center(), glyph,
                     ui::font_for(ui::FontFamily::named(ui::kIconFamily), 20), 20, icon);
  if (show_badge && count != 0) {
    const std::string text = activity_badge_text(count);
    ImFont* font = ui::proportional_font(10);
    const ImVec2 size = font->CalcTextSizeA(10, 1e9f, 0, text.c_str());
    // Four points of padding on each side, with a floor of 16: text 5 wide gives 16, text 20 wide
    // gives 28. The right edge is fixed, so a longer count grows to the left.
    const float w = std::max(size.x + 8, 16.0f);
    const ui::Rect badge{r.x1 - w - 1, r.y1 - 18, r.x1 - 1, r.y1 - 3};
    p.rect_filled(badge, ui::CornerRadii::same(8), look.accent);
    p.rect_stroke(badge, ui::CornerRadii::same(8), ui::Stroke{1, look.panel_fill});
    p.list()->AddText(font, 10,
                      ImVec2((badge.x0 + badge.x1 - size.x) * 0.5f, (badge.y0 + badge.y1 - size.y) * 0.5f),
                      activity_badge_text_color(look.accent).packed(), text.c_str());
  }
  return out;
}

ActivityClick activity_click(bool extension_open, bool is_current, bool tour_holds) {
  // A current view covered by an open extension is selected again, not folded. Folding needs the
  // current view, no extension and no tour holding the bar; with a tour the click does nothing.
  if (extension_open || !is_current) return ActivityClick::Select;
  return tour_holds ? ActivityClick::Nothing : ActivityClick::Fold;
}

}  // namespace vessarin::app
