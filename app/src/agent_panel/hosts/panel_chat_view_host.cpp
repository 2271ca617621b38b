/*
 * Hands the chat views direct access to what the panel already holds. Most answers are references,
 * pointers or a span into panel state, so a view sees changes without a copy and must not keep
 * them beyond the panel. The few writes set the image preview and close the queue window.
 */
#include "agent_panel/hosts/panel_chat_view_host.hpp"

#include <utility>

#include "agent_panel/agent_panel.hpp"

namespace vessarin::agent_panel {

PanelServices& PanelChatViewHost::services() { return panel_.services; }

PanelSessions PanelChatViewHost::open_sessions() { return panel_.open_sessions(); }

app::CommandList& PanelChatViewHost::commands() { return *panel_.commands; }

markdown::MarkdownRenderCache& PanelChatViewHost::markdown_cache() { return panel_.markdown_cache; }

// Null while the panel holds no name index. The pointer is borrowed: the index stays owned by the
// panel.
const view_model::PathIndex* PanelChatViewHost::file_names() { return panel_.file_index.names.get(); }

std::uint64_t PanelChatViewHost::file_names_generation() { return panel_.file_index.generation; }

const std::map<std::string, AgentStats, std::less<>>& PanelChatViewHost::agent_stats() {
  return panel_.roster_cache.agent_stats;
}

const std::map<std::string, ui::Texture, std::less<>>& PanelChatViewHost::agent_avatars() {
  return panel_.roster_cache.agent_avatars;
}

// A view of the panel's own list, valid until that list is next changed.
std::span<const std::string> PanelChatViewHost::live_campaigns() { return panel_.shipping.live_campaign_list; }

const campaigns::CampaignCardCache& PanelChatViewHost::campaign_cards() { return panel_.campaign_views.cards; }

// Replaces whatever image the preview held before.
void PanelChatViewHost::show_image(ImageAttachment image) { panel_.windows.image_preview = std::move(image); }

QueueWindowState& PanelChatViewHost::queue_window() { return *panel_.windows.queue_window; }

// Whether the window is open is a flag apart from its state, so closing it leaves the state behind
// queue_window() in place.
bool PanelChatViewHost::queue_window_open() { return panel_.windows.queued_modal_open; }

void PanelChatViewHost::close_queue_window() { panel_.windows.queued_modal_open = false; }

// Returned as a shared pointer, so a caller can hold the gate beyond this host.
std::shared_ptr<app::PickerGate> PanelChatViewHost::pickers() { return panel_.composer.focus.pickers; }

std::shared_ptr<widgets::FileChooser> PanelChatViewHost::file_chooser() { return panel_.composer.focus.file_chooser; }

}  // namespace vessarin::agent_panel
