// The agent panel as the account manager's and the provider sign-ins' host:
// their asks answered from the panel's services, model lists, command list
// and its sign-in drain. Made where the window hosts the account manager
// and where the panel hands a control's sign-in action on.
#pragma once

#include "account_manager/account_host.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

class PanelAccountHost final : public AccountHost {
 public:
  explicit PanelAccountHost(AgentPanel& panel) : panel_(panel) {}

  PanelServices& services() override;
  ModelListState& model_lists() override;
  app::CommandList& commands() override;
  bool poll_sign_in_results(ui::Context& ctx) override;

 private:
  AgentPanel& panel_;
};

}  // namespace vessarin::agent_panel
