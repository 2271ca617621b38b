/*
 * Registers the artifact list as a side-bar entry and turns what a frame's drawing asks for into
 * window commands. install() hands over a callback that runs on each draw, calls
 * draw_artifacts_view with the window's current project and file, and pushes the result onto the
 * command list.
 */
#include "artifacts_view/artifacts_feature.hpp"

#include <utility>

namespace vessarin::artifacts_view {

ArtifactsFeature::ArtifactsFeature(std::shared_ptr<ArtifactsViewServices> services, app::CommandList& commands,
                                   const app::WindowFacts& window)
    : view_(std::move(services)), commands_(commands), window_(window) {}

void ArtifactsFeature::install(app::FeatureSetup& setup) {
  using namespace app;
  // Kept for the callback, which runs after install has returned, so the registry has to outlive
  // it.
  places_ = &setup.places;
  setup.places.add(SideBarViewEntry{SidebarView::Artifacts, "Artifacts", activity_item_icon(SidebarView::Artifacts),
                                    [this](ui::Context& ctx, const ViewFrame&) {
                                      // Asked at draw time, so views registered after this one
                                      // count too.
                                      view_.missions_view_shown = places_->offers_side_bar_view(SidebarView::Missions);
                                      ArtifactsViewAction action =
                                          draw_artifacts_view(ctx, view_, window_.workspace(), window_.active_file());
                                      if (action.open) commands_.push(cmd::OpenFile{*action.open, {}, {}, {}});
                                      if (action.focus_mission) {
                                        // Set along with the commands, so the view's state names
                                        // the mission as well.
                                        view_.mission_focus = *action.focus_mission;
                                        commands_.push(cmd::ShowSideBarView{SidebarView::Missions});
                                        // The Missions view shows it selected in its list.
                                        commands_.push(cmd::SelectBoardItem{*action.focus_mission});
                                      }
                                    },
                                    {}});
}

}  // namespace vessarin::artifacts_view
