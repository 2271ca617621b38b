#include "agent_panel/hosts/panel_account_host.hpp"

#include "account_manager/provider_sign_in.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::agent_panel {

PanelServices& PanelAccountHost::services() { return panel_.services; }

ModelListState& PanelAccountHost::model_lists() { return panel_.model_lists; }

app::CommandList& PanelAccountHost::commands() { return *panel_.commands; }

bool PanelAccountHost::poll_sign_in_results(ui::Context& ctx) { return panel_.poll_sign_in_results(ctx); }

// The panel's own controls (the transcript's re-sign-in button) hand their
// action on through the same host.
void AgentPanel::handle_provider_sign_in(std::uint8_t action, ui::Context& ctx) {
  PanelAccountHost host(*this);
  agent_panel::handle_provider_sign_in(host, action, ctx);
}

}  // namespace vessarin::agent_panel
