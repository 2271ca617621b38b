// The Agents side-bar view and the agents centre as a window feature, over
// the engine's roster services, the system's image dialog and the blocking
// pool. A portrait file that changed has the agent panel's avatars made
// again from the files (cmd::RefreshAgentRoster).
#pragma once

#include <memory>

#include "agents_view/agents_state.hpp"
#include "window_api/feature.hpp"

namespace vessarin::agent_panel {
struct PanelServices;
}

namespace vessarin::agents_view {

class AgentsFeature final : public app::Feature {
 public:
  // `panel` gives the model routes the agent editor offers.
  AgentsFeature(AgentsServices services, agent_panel::PanelServices& panel, app::CommandList& commands,
                const app::WindowFacts& window);
  std::string_view name() const override { return "agents"; }
  void install(app::FeatureSetup& setup) override;
  // A changed agents.json has the view read the files again on its next frame.
  void logic(ui::Context& ctx) override;

  AgentsTabState& tab() { return tab_; }
  // Replaces the system's image dialog (tests answer for the operator).
  void set_image_picker(std::shared_ptr<ImagePicker> picker) { services_.picker = std::move(picker); }

 private:
  AgentsTabState tab_;
  // The agents file's modification time when last looked at.
  std::optional<stdfs::file_time_type> agents_file_time_;
  AgentsServices services_;
  agent_panel::PanelServices& panel_;
  app::CommandList& commands_;
  const app::WindowFacts& window_;
};

}  // namespace vessarin::agents_view
