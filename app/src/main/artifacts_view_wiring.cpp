// The Artifacts view in this window: side-bar view 4 over the active
// project's brain. A body link opens the body in the project's editor; a
// retrospective's mission chip hands its mission to the Missions view when
// this build holds one.
#include "artifacts_view/artifacts_view.hpp"
#include "engine/engine.hpp"
#include "main/app.hpp"
#include "main/sidebar/activity_button.hpp"

namespace vessarin::app {

void App::register_artifacts_view() {
  artifacts_view_ = std::make_unique<artifacts_view::ArtifactsView>(artifacts_view::default_artifacts_view_services(
      engine_->recall().sources(), NoticeSink::to_channel(operator_notices_), ctx_));
  registry_.add(SideBarViewEntry{SidebarView::Artifacts, "Artifacts", activity_item_icon(SidebarView::Artifacts),
                                 [this](ui::Context& ctx, const ViewFrame&) {
                                   std::optional<std::filesystem::path> active_file;
                                   if (active_project_.editor) {
                                     if (editor::OpenTab* tab = active_project_.editor->active_tab()) {
                                       active_file = tab->file.path;
                                     }
                                   }
                                   artifacts_view_->missions_view_shown =
                                       registry_.offers_side_bar_view(SidebarView::Missions);
                                   artifacts_view::ArtifactsViewAction action = artifacts_view::draw_artifacts_view(
                                       ctx, *artifacts_view_, active_project_.workspace, active_file);
                                   if (action.open) commands().push(cmd::OpenFile{*action.open, {}, {}, {}});
                                   if (action.focus_mission) focus_artifact_mission(*action.focus_mission);
                                 },
                                 {}});
}

void App::focus_artifact_mission(const std::string& mission_id) {
  artifacts_view_->mission_focus = mission_id;
  commands().push(cmd::ShowSideBarView{SidebarView::Missions});
}

}  // namespace vessarin::app
