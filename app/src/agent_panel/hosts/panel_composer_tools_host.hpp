// The agent panel as the composer tools' host: their asks answered from the
// panel's services, sessions and commands, the composer's focus and the
// tools' state it holds, the shown project's file list, the window's
// source-control snapshot, its fresh chat, the phone's waiting prompts and
// its run start. Made where the panel's composer draws the tools and where
// its pass runs the phone's slash prompts.
#pragma once

#include "composer_tools/composer_tools_host.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

class PanelComposerToolsHost final : public ComposerToolsHost {
 public:
  explicit PanelComposerToolsHost(AgentPanel& panel) : panel_(panel) {}

  PanelServices& services() override;
  PanelSessions open_sessions() override;
  app::CommandList& commands() override;
  ComposerToolsState& tools_state() override;
  bool composer_focused() override;
  void composer_text_replaced() override;
  void focus_composer() override;
  void composer_caret_to_end() override;
  MentionFiles mention_files() override;
  GitStatusView* git_status_view() override;
  void start_fresh_chat() override;
  const std::string* next_phone_prompt() override;
  void drop_phone_prompt() override;
  std::optional<std::filesystem::path> run_folder(const ChatChannel& chat) override;
  void start_run(ChatChannel& chat, const ui::Context& ctx, RunStartArgs args) override;

 private:
  AgentPanel& panel_;
};

}  // namespace vessarin::agent_panel
