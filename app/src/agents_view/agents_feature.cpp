/*
 * Registers the side-bar view and the centre view, both drawn from one shared tab state. Drawing
 * the side bar also pushes commands: one to remake avatars after a portrait changed, one to switch
 * the centre when it shows something else. Separately, the logic step compares the agents file's
 * modification time and clears the loaded mark when it differs, so the roster is read again.
 */
#include "agents_view/agents_feature.hpp"

#include <system_error>
#include <utility>

#include "agent/roster/roster.hpp"
#include "platform/paths.hpp"

#include "agent/run_start/model_offer.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "chat_parts/panel_services.hpp"
#include "agents_view/agents_view.hpp"

namespace vessarin::agents_view {

AgentsFeature::AgentsFeature(AgentsServices services, agent_panel::PanelServices& panel,
                             app::CommandList& commands, const app::WindowFacts& window)
    : services_(std::move(services)), panel_(panel), commands_(commands), window_(window) {}

// Both draw callbacks capture this object, so it must outlive the places registered here.
void AgentsFeature::install(app::FeatureSetup& setup) {
  using namespace app;
  const char32_t icon = activity_item_icon(SidebarView::Agents);
  setup.places.add(SideBarViewEntry{
      SidebarView::Agents, "Agents", icon,
      [this](ui::Context& ctx, const ViewFrame&) {
        AgentsFrame frame;
        frame.workspace = window_.workspace();
        if (tab_.editor_open) {
          const auto offer = agent_panel::available_models_for_route(panel_);
          for (const agent::ConnectedRoute& r : agent::run_start::route_options(offer, panel_.accounts)) {
            frame.routes.push_back(r.route);
          }
        }
        draw_agents_view(ctx, tab_, frame, services_);
        if (tab_.avatars_changed) {
          // Cleared before the push, so one change gives one command, and without a workspace it
          // is simply dropped.
          tab_.avatars_changed = false;
          if (window_.workspace()) commands_.push(cmd::RefreshAgentRoster{});
        }
        // The roster shows the agents centre beside it.
        if (window_.centre_view() != CentreView::Agents) commands_.push(cmd::ShowCentreView{CentreView::Agents});
      },
      {}});
  setup.places.add(CentreViewEntry{CentreView::Agents, "Agents", icon,
                                   [this](ui::Context& ctx, const ViewFrame&) {
                                     draw_agents_intro(ctx, window_.workspace(), tab_);
                                   },
                                   {}});
}

void AgentsFeature::logic(ui::Context& ctx) {
  (void)ctx;
  // Stays empty without a workspace or a readable file, so the file appearing or vanishing also
  // counts as a change.
  std::optional<stdfs::file_time_type> now;
  if (const std::optional<stdfs::path>& workspace = window_.workspace()) {
    std::error_code ec;
    const stdfs::file_time_type t =
        stdfs::last_write_time(platform::WorkspacePaths{*workspace}.brain() / agent::roster::kAgentsFileName, ec);
    if (!ec) now = t;
  }
  if (now != agents_file_time_) {
    agents_file_time_ = now;
    tab_.loaded.reset();
  }
}

}  // namespace vessarin::agents_view
