// What fills the window's places in this build, registered once while the
// App is built, and the activity bar that offers the registered views. A view
// that is not registered has no button and draws nothing; the issue that
// builds it registers it here (app/ARCHITECTURE.md lists where each goes).
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "main/app.hpp"
#include "ui/widgets.hpp"

namespace vessarin::app {

namespace {

constexpr char32_t kProjectsIcon = 0xE256;
constexpr char32_t kEditorIcon = 0xE23A;
constexpr char32_t kMemoryTidyIcon = 0xE0B4;
constexpr char32_t kReportPaletteIcon = 0xE5F4;
constexpr float kActivityIconSize = 20;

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
  ImGui::Dummy(ImVec2(0, 6));
  auto button = [&](const std::string& id, char32_t icon, const std::string& title) {
    const float side = std::round(kActivityIconSize + 8);
    ImGui::SetCursorPosX(std::max(0.0f, (kActivityBarWidth - side) * 0.5f));
    const ui::ButtonResponse r = ui::icon_button(ctx, id, icon, kActivityIconSize, title);
    return r;
  };
  for (const SideBarViewEntry& view : registry_.side_bar_views()) {
    if (!offered(view.shown)) continue;
    const ui::ButtonResponse r = button(activity_id("activity_side_", static_cast<int>(view.id)), view.icon, view.title);
    drawn.push_back({std::nullopt, view.id, view.title, r.rect});
    if (r.clicked) commands_->push(cmd::ShowSideBarView{view.id});
  }
  for (const CentreViewEntry& view : registry_.centre_views()) {
    if (!offered(view.shown)) continue;
    const ui::ButtonResponse r =
        button(activity_id("activity_centre_", static_cast<int>(view.id)), view.icon, view.title);
    drawn.push_back({view.id, std::nullopt, view.title, r.rect});
    if (r.clicked) commands_->push(cmd::ShowCentreView{view.id});
  }
  shell_.activity_buttons = std::move(drawn);
}

}  // namespace vessarin::app
