// The agent panel as the chat view's host: the transcript's, Focus's and
// the "Prompt queue" window's asks answered from the panel's services and
// sessions, its markdown cache and file names, its roster cache, the
// campaigns being shipped and their cards, its queue window and composer's
// file chooser, and its image preview. Made where the panel's frame draws
// those views.
#pragma once

#include "chat_view/chat_view_host.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

class PanelChatViewHost final : public ChatViewHost {
 public:
  explicit PanelChatViewHost(AgentPanel& panel) : panel_(panel) {}

  PanelServices& services() override;
  PanelSessions open_sessions() override;
  app::CommandList& commands() override;
  markdown::MarkdownRenderCache& markdown_cache() override;
  const view_model::PathIndex* file_names() override;
  std::uint64_t file_names_generation() override;
  const std::map<std::string, AgentStats, std::less<>>& agent_stats() override;
  const std::map<std::string, ui::Texture, std::less<>>& agent_avatars() override;
  std::span<const std::string> live_campaigns() override;
  const campaigns::CampaignCardCache& campaign_cards() override;
  void show_image(ImageAttachment image) override;
  QueueWindowState& queue_window() override;
  bool queue_window_open() override;
  void close_queue_window() override;
  std::shared_ptr<app::PickerGate> pickers() override;
  std::shared_ptr<widgets::FileChooser> file_chooser() override;

 private:
  AgentPanel& panel_;
};

}  // namespace vessarin::agent_panel
