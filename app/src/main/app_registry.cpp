// What fills the window's places in this build, registered once while the
// App is built, and the activity bar that offers the registered views. A view
// that is not registered has no button and draws nothing; the issue that
// builds it registers it here (app/ARCHITECTURE.md lists where each goes).
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "main/app.hpp"
#include "main/sidebar/activity_button.hpp"
#include "ui/fonts.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"

namespace vessarin::app {

namespace {

constexpr char32_t kProjectsIcon = 0xE256;
constexpr char32_t kEditorIcon = 0xE23A;
constexpr char32_t kMemoryTidyIcon = 0xE0B4;
constexpr char32_t kReportPaletteIcon = 0xE5F4;
constexpr float kActivityFootSide = 28;
constexpr double kActivitySettle = 0.2;

std::string activity_id(std::string_view kind, int value) { return std::string(kind) + std::to_string(value); }

}  // namespace

void App::register_places() {
  // The Projects home: every open and recent project as a card; it shows
  // with or without an open project.
  registry_.add(CentreViewEntry{CentreView::Projects, "Projects", kProjectsIcon,
                                [this](ui::Context& ctx, const ViewFrame&) {
                                  ui::scroll_area(ctx, "projects_home_scroll", {}, [&] { draw_projects_home(ctx); });
                                },
                                {}});
  // The active project's editor: its tabs and the open files.
  registry_.add(CentreViewEntry{CentreView::Editor, "Editor", kEditorIcon,
                                [this](ui::Context& ctx, const ViewFrame&) { draw_editor(ctx); },
                                [this] { return active_project_.editor != nullptr; }});
  // The windows and dialogs on top of the regions, drawn in this order: the
  // feedback window (or the screenshot preview), the settings window, the
  // welcome dialog, What's new, the clone dialog, the backup export and
  // import dialogs. Each joins at its place in this list.
  registry_.add_dialog(WindowEntry{std::string(kFeedbackWindow), "Report & feedback", [this] { open_feedback_window(); },
                                   [this] { return feedback_.open || feedback_.preview_open; },
                                   [this](ui::Context& ctx) { feedback_step(ctx); }});
  registry_.add_dialog(WindowEntry{std::string(kSettingsWindow), "Settings",
                                   [this] { window_.settings_open = true; },
                                   [this] { return window_.settings_open; },
                                   [this](ui::Context& ctx) { draw_settings_window_step(ctx); }});
  registry_.add_dialog(WindowEntry{std::string(kWhatsNewDialog), "What's new", [this] { open_whats_new(); },
                                   [this] { return whats_new_; },
                                   [this](ui::Context& ctx) { draw_whats_new_step(ctx); }});
  // The agent panel's memory clean-up run, for the command palette.
  registry_.add(PaletteCommand{"memory-tidy", "Clean up memory", kMemoryTidyIcon, cmd::StartMemoryTidy{}, {}});
  // The report window, for the command palette.
  registry_.add(PaletteCommand{"report-feedback", "Report & feedback", kReportPaletteIcon,
                               cmd::OpenDialog{std::string(kFeedbackWindow)}, {}});
}

void App::draw_activity_bar(ui::Context& ctx) {
  std::vector<ActivityButton> drawn;
  const ActivityLook look = activity_look(ctx, ctx.visuals().panel_fill);
  const float column = ImGui::GetContentRegionAvail().x;
  auto centre_x = [&](float side) { ImGui::SetCursorPosX(std::max(0.0f, (column - side) * 0.5f)); };
  auto start_settling = [&] {
    shell_.settling = true;
    shell_.settle_until = ctx.time() + kActivitySettle;
    ctx.request_repaint("sidebar");
  };
  ImGui::Dummy(ImVec2(0, 8));
  // The items scroll when the window is short; the foot keeps 118 points.
  const float items_height = std::max(ImGui::GetContentRegionAvail().y - 118, 80.0f);
  ImGui::BeginChild("activity_items", ImVec2(column, items_height), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  const std::uint64_t changed = scm_changed_count(source_control_->status());
  for (const SideBarViewEntry& view : registry_.side_bar_views()) {
    if (!offered(view.shown)) continue;
    std::uint64_t count = 0;
    if (view.id == SidebarView::SourceControl) count = changed;
    if (view.id == SidebarView::Memory) count = shell_.memory_to_tidy;
    const bool selected = shell_.sidebar_view == view.id;
    centre_x(kActivityItemSide);
    const ActivityButtonResponse r =
        activity_button(ctx, look, activity_id("activity_side_", static_cast<int>(view.id)),
                        activity_item_icon(view.id), selected, true, count);
    const std::string hover = activity_item_hover(view.id, count);
    if (r.hovered) ui::tooltip(hover);
    drawn.push_back({std::nullopt, view.id, view.title, r.rect});
    if (r.clicked) {
      switch (activity_click(false, selected && shell_.sidebar_visible, false)) {
        case ActivityClick::Fold:
          shell_.sidebar_visible = false;
          start_settling();
          break;
        case ActivityClick::Select:
          if (view.id == SidebarView::Memory) shell_.memory_to_tidy = 0;
          if (view.id == SidebarView::SourceControl) source_control_->invalidate();
          commands_->push(cmd::ShowSideBarView{view.id});
          start_settling();
          break;
        case ActivityClick::Nothing:
          break;
      }
    }
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
  }
  for (const CentreViewEntry& view : registry_.centre_views()) {
    if (!offered(view.shown)) continue;
    centre_x(kActivityItemSide);
    const ActivityButtonResponse r =
        activity_button(ctx, look, activity_id("activity_centre_", static_cast<int>(view.id)), view.icon,
                        shell_.centre_view == view.id, false, 0);
    if (r.hovered) ui::tooltip(view.title);
    drawn.push_back({view.id, std::nullopt, view.title, r.rect});
    if (r.clicked) commands_->push(cmd::ShowCentreView{view.id});
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
  }
  ImGui::EndChild();
  shell_.activity_buttons = std::move(drawn);
  draw_activity_foot(ctx, look);
}

void App::draw_activity_foot(ui::Context& ctx, const ActivityLook& look) {
  const float column = ImGui::GetContentRegionAvail().x;
  // Laid out from the bottom: 8 points, the gear, 8 points, the feedback
  // button.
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
  if (gear.clicked) window_.settings_open = true;
  const ActivityButtonResponse bubble = foot_button("##activity_feedback", gear_top - 8 - kActivityFootSide);
  ui::Painter::window().paint_icon_glyph(
      ImVec2((bubble.rect.x0 + bubble.rect.x1) * 0.5f, (bubble.rect.y0 + bubble.rect.y1) * 0.5f),
      ui::Align2::center_center(), kReportPaletteIcon, ui::font_for(ui::FontFamily::named(ui::kIconFamily), 17), 17,
      look.text);
  if (bubble.hovered) ui::tooltip("Report a bug or share feedback");
  shell_.activity_feedback = bubble.rect;
  if (bubble.clicked) open_feedback_window();
}

}  // namespace vessarin::app
