// The activity bar: the nine built-in items and the extensions' side-bar
// views, each a 38-point button that picks what the side bar shows (a click on
// the shown one folds the side bar away), and at its foot the settings gear,
// the feedback bubble and the profile button. The choice is saved as the
// settings' `tab`; the open extension view and the visibility are not.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/parts/agent_side_panel.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "main/sidebar/activity_button.hpp"
#include "main/sidebar/campaign_badge.hpp"
#include "status_bar/status_inputs.hpp"
#include "source_control/source_control_feature.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/time.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app {

namespace {

constexpr float kActivityFootSide = 28;
constexpr double kActivitySettle = 0.2;

std::string activity_id(std::string_view kind, int value) { return std::string(kind) + std::to_string(value); }

// Space between items: the column lays its items out with no spacing of
// its own, so the gaps are exactly these.
void activity_gap(float points) { ImGui::Dummy(ImVec2(0, points)); }

}  // namespace

void App::start_sidebar_settling(ui::Context& ctx) {
  shell_.settling = true;
  shell_.settle_until = ctx.time() + kActivitySettle;
  ctx.request_repaint("sidebar");
}

void App::draw_activity_bar(ui::Context& ctx) {
  const ActivityLook look = activity_look(ctx, ctx.visuals().panel_fill);
  const float column = ImGui::GetContentRegionAvail().x;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  activity_gap(8);
  // The items scroll when the window is short; the foot keeps 118 points.
  const float items_height = std::max(ImGui::GetContentRegionAvail().y - 118, 80.0f);
  ImGui::BeginChild("activity_items", ImVec2(column, items_height), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  draw_activity_items(ctx, look);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // A choice made by any path (an item, a command, an agent's request) is
  // the one the next start shows.
  if (shell_.sidebar_view != settings_.tab) {
    settings::GeneralSettings general = settings_;
    general.tab = shell_.sidebar_view;
    run_command(cmd::SetSettings<settings::GeneralSettings>{std::move(general)});
  }
  draw_activity_foot(ctx, look);
}

void App::draw_activity_items(ui::Context& ctx, const ActivityLook& look) {
  std::vector<ActivityButton> drawn;
  const float column = ImGui::GetContentRegionAvail().x;
  auto centre_x = [&] { ImGui::SetCursorPosX(std::max(0.0f, (column - kActivityItemSide) * 0.5f)); };
  // The board is read again only when its files changed; with no workspace
  // the badge keeps the last count.
  const std::uint64_t campaigns = missions_badge_count(projects_->ready_campaigns(), settings_.agent_handles_campaigns);
  TourAnchors* tour = registry_.tour_anchors();
  const bool touring = tour != nullptr && tour->active();
  const std::optional<std::string> tour_step = touring ? tour->current() : std::nullopt;
  if (touring) tour->clear();
  source_control::SourceControl& scm_state = feature<source_control::SourceControlFeature>().state();
  const std::uint64_t changed = status_bar::scm_changed_count(scm_state.status());
  ExtensionViewChoice* choice = registry_.extension_view_choice();
  const bool extension_open = choice != nullptr && choice->any_open();
  for (const SidebarView id : kActivityItems) {
    // A view this build does not hold has no item: the window offers only
    // what it can show.
    const SideBarViewEntry* view = registry_.side_bar_view(id);
    if (view == nullptr || !offered(view->shown)) continue;
    std::uint64_t count = 0;
    if (id == SidebarView::SourceControl) count = changed;
    if (id == SidebarView::Memory) count = shell_.memory_to_tidy;
    if (id == SidebarView::Missions) count = campaigns;
    const bool selected = !extension_open && shell_.sidebar_view == id;
    centre_x();
    const ActivityButtonResponse r = activity_button(ctx, look, activity_id("activity_side_", static_cast<int>(id)),
                                                     activity_item_icon(id), selected, true, count);
    const std::string hover = activity_item_hover(id, count);
    widgets::tooltip_while(ctx, "activity_tip_" + std::to_string(static_cast<int>(id)), r.hovered, hover);
    drawn.push_back({std::nullopt, id, activity_item_hover(id, 0), r.rect});
    const std::string_view anchor = activity_tour_anchor(id);
    if (touring && !anchor.empty()) tour->add(anchor, r.rect);
    if (r.clicked) {
      const bool tour_holds = !anchor.empty() && tour_step && *tour_step == anchor;
      switch (activity_click(extension_open, selected && shell_.sidebar_visible, tour_holds)) {
        case ActivityClick::Fold:
          shell_.sidebar_visible = false;
          start_sidebar_settling(ctx);
          break;
        case ActivityClick::Select:
          if (choice != nullptr) choice->close();
          if (id == SidebarView::Memory) shell_.memory_to_tidy = 0;
          if (id == SidebarView::SourceControl) scm_state.invalidate();
          commands_->push(cmd::ShowSideBarView{id});
          start_sidebar_settling(ctx);
          break;
        case ActivityClick::Nothing:
          break;
      }
    }
    activity_gap(4);
  }
  if (ExtensionSideBarViews* extensions = registry_.extension_side_bar_views()) {
    const std::vector<ExtensionSideBarItem> items = extensions->items();
    if (!items.empty()) activity_gap(8);
    for (const ExtensionSideBarItem& item : items) {
      const bool selected = choice != nullptr && choice->is_open(item);
      centre_x();
      const ActivityButtonResponse r =
          activity_button(ctx, look, "activity_ext_" + item.extension_id + '\x1f' + item.view_id, item.icon,
                          selected, false, 0);
      widgets::tooltip_while(ctx, "activity_tip_ext_" + item.extension_id + '\x1f' + item.view_id, r.hovered,
                             item.title);
      drawn.push_back({std::nullopt, std::nullopt, item.title, r.rect});
      if (r.clicked) {
        if (extension_item_click(selected, shell_.sidebar_visible) == ExtensionItemClick::Fold) {
          shell_.sidebar_visible = false;
        } else if (choice != nullptr) {
          choice->open(item);
          shell_.sidebar_visible = true;
        }
        start_sidebar_settling(ctx);
      }
      activity_gap(4);
    }
  }
  // The registered centre views this build offers besides the side bar's.
  // A view tied to a registered side-bar view comes with that view's item.
  for (const CentreViewEntry& view : registry_.centre_views()) {
    const std::optional<SidebarView> tied = tied_sidebar_view(view.id);
    if (!offered(view.shown) || (tied && registry_.side_bar_view(*tied) != nullptr)) continue;
    centre_x();
    const ActivityButtonResponse r =
        activity_button(ctx, look, activity_id("activity_centre_", static_cast<int>(view.id)), view.icon,
                        shell_.centre_view == view.id, false, 0);
    widgets::tooltip_while(ctx, "activity_tip_centre_" + std::to_string(static_cast<int>(view.id)), r.hovered,
                           view.title);
    drawn.push_back({view.id, std::nullopt, view.title, r.rect});
    if (r.clicked) commands_->push(cmd::ShowCentreView{view.id});
    activity_gap(4);
  }
  shell_.activity_buttons = std::move(drawn);
}

void App::draw_activity_foot(ui::Context& ctx, const ActivityLook& look) {
  const float column = ImGui::GetContentRegionAvail().x;
  TourAnchors* tour = registry_.tour_anchors();
  const bool touring = tour != nullptr && tour->active();
  // Laid out from the bottom: 8 points, the gear, 8 points, the feedback
  // button, 8 points, the profile button.
  const float bottom = ImGui::GetCursorPosY() + ImGui::GetContentRegionAvail().y;
  const float x = std::max(0.0f, (column - kActivityFootSide) * 0.5f);
  auto foot_button = [&](const char* id, float top) {
    ImGui::SetCursorPos(ImVec2(x, top));
    ActivityButtonResponse r;
    r.clicked = ImGui::InvisibleButton(id, ImVec2(kActivityFootSide, kActivityFootSide));
    r.hovered = ImGui::IsItemHovered();
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    r.rect = ui::Rect{mn.x, mn.y, mx.x, mx.y};
    if (r.hovered) {
      ui::Painter::window().rect_filled(r.rect, ui::CornerRadii::same(4), ui::scale_color(look.selection_fill, 0.25f));
      ui::set_cursor(ui::Cursor::PointingHand);
    }
    return r;
  };
  const float gear_top = bottom - 8 - kActivityFootSide;
  const ActivityButtonResponse gear = foot_button("##activity_gear", gear_top);
  {
    const ui::Painter p = ui::Painter::window();
    const ImVec2 c((gear.rect.x0 + gear.rect.x1) * 0.5f, (gear.rect.y0 + gear.rect.y1) * 0.5f);
    const ui::Stroke stroke{1.4f, look.text};
    p.circle_stroke(c, 5.5f, stroke);
    p.circle_filled(c, 2, look.text);
    for (int i = 0; i < 8; ++i) {
      const float a = static_cast<float>(i) * 3.14159265f / 4;
      const ImVec2 d(std::cos(a), std::sin(a));
      p.line(ImVec2(c.x + 6 * d.x, c.y + 6 * d.y), ImVec2(c.x + 8.5f * d.x, c.y + 8.5f * d.y), stroke);
    }
  }
  shell_.activity_gear = gear.rect;
  if (touring) tour->add("settings-button", gear.rect);
  if (gear.clicked) commands_->push(cmd::OpenDialog{std::string(kSettingsWindow)});
  const float bubble_top = gear_top - 8 - kActivityFootSide;
  const ActivityButtonResponse bubble = foot_button("##activity_feedback", bubble_top);
  ui::Painter::window().paint_icon_glyph(
      ImVec2((bubble.rect.x0 + bubble.rect.x1) * 0.5f, (bubble.rect.y0 + bubble.rect.y1) * 0.5f),
      ui::Align2::center_center(), ui::code_point(ui::Icon::Bug),
      ui::font_for(ui::FontFamily::named(ui::kIconFamily), 17), 17, look.text);
  widgets::tooltip_while(ctx, "activity_tip_feedback", bubble.hovered, "Report a bug or share feedback");
  shell_.activity_feedback = bubble.rect;
  if (bubble.clicked) commands_->push(cmd::OpenDialog{std::string(kFeedbackWindow)});
  // The profile button: its menu's Account Manager is a command, carried
  // out at the next drain whether or not the agent panel is shown.
  ImGui::SetCursorPos(ImVec2(std::max(0.0f, (column - agent_panel::kProfileButtonSide) * 0.5f),
                             bubble_top - 8 - agent_panel::kProfileButtonSide));
  const ui::Rect profile = agent_side_->draw_profile_button(ctx);
  shell_.activity_profile = profile;
  if (touring) tour->add("profile-button", profile);
}

}  // namespace vessarin::app
