/*
 * Small helpers without state of their own that fill in a chat's folder, compare the roster's
 * folder with a root, set a repaint interval and build a texture name.
 */
#include "agent_panel/parts/panel_upkeep.hpp"

#include "chat_parts/chat_channel.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

void ensure_chat_workspace(ChatChannel& chat, const std::filesystem::path& root) {
  if (!chat.project_folder) chat.project_folder = root;
}

bool roster_stale(const PanelServices& panel, const std::filesystem::path& root) {
  return !panel.roster_workspace || !workspace::paths_equal(*panel.roster_workspace, root);
}

std::uint32_t set_repaint_interval(ChatChannel& chat, bool focused) {
  const std::uint32_t ms = focused ? 50 : 125;
  // The pointer is dereferenced unchecked, so the chat must already hold an interval.
  chat.repaint_interval_ms->store(ms);
  return ms;
}

std::string avatar_texture_name(std::string_view agent_id) { return "agent-avatar-" + std::string(agent_id); }

}  // namespace vessarin::agent_panel
