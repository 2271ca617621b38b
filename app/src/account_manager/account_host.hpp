// What the account manager and the provider sign-ins ask of the panel that
// holds the chats: its services, the model lists' and sign-in's state, the
// window's command list (the GitHub sign-in's terminal step), and the
// sign-in results taken. The agent panel implements it
// (agent_panel/hosts/panel_account_host.hpp), so this area never takes the panel
// itself.
#pragma once

#include "account_manager/picker_state.hpp"
#include "chat_parts/panel_services.hpp"
#include "ui/context.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

class AccountHost {
 public:
  virtual ~AccountHost() = default;

  virtual PanelServices& services() = 0;
  virtual ModelListState& model_lists() = 0;
  virtual app::CommandList& commands() = 0;
  // Takes every sign-in result (the panel's drain does the same); true when
  // one was taken.
  virtual bool poll_sign_in_results(ui::Context& ctx) = 0;
};

}  // namespace vessarin::agent_panel
