// The Agents side-bar view and the agents centre, over the engine's roster
// services, the system's image dialog and the blocking pool. The view hands
// back that a portrait file changed; the agent panel's avatars are then made
// again from the files.
#include <utility>

#include "agent/run_start/model_offer.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agents_view/agents_view.hpp"
#include "main/app.hpp"
#include "main/sidebar/activity_button.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

void App::register_agents_view() {
  agents_services_.roster = engine_->shared_roster();
  agents_services_.picker = agents_view::system_image_picker();
  agents_services_.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  const char32_t icon = activity_item_icon(SidebarView::Agents);
  registry_.add(SideBarViewEntry{
      SidebarView::Agents, "Agents", icon,
      [this](ui::Context& ctx, const ViewFrame&) {
        agents_view::AgentsFrame frame;
        frame.workspace = active_project_.workspace;
        if (agents_tab_.editor_open && agent_panel_) {
          const auto offer = agent_panel::available_models_for_route(agent_panel_->services);
          for (const agent::ConnectedRoute& r : agent::run_start::route_options(offer, agent_panel_->services.accounts)) {
            frame.routes.push_back(r.route);
          }
        }
        agents_view::draw_agents_view(ctx, agents_tab_, frame, agents_services_);
        if (std::exchange(agents_tab_.avatars_changed, false) && active_project_.workspace && agent_panel_) {
          agent_panel_->refresh_roster(ctx, *active_project_.workspace, true);
        }
        shell_.centre_view = CentreView::Agents;
      },
      {}});
  registry_.add(CentreViewEntry{CentreView::Agents, "Agents", icon,
                                [this](ui::Context& ctx, const ViewFrame&) {
                                  agents_view::draw_agents_intro(ctx, active_project_.workspace, agents_tab_);
                                },
                                {}});
}

}  // namespace vessarin::app
