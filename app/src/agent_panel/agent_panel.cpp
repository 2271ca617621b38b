#include "agent_panel/agent_panel.hpp"

#include <atomic>

namespace vessarin::agent_panel {

std::uint64_t next_queue_sequence() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

AgentPanel AgentPanel::create(ui::Context ctx) {
  AgentPanel panel;
  panel.ctx = std::move(ctx);
  panel.visible = panel.new_chat();
  return panel;
}

ChatChannel AgentPanel::new_chat() {
  ChatChannel chat;
  chat.channel_id = next_channel_id++;
  return chat;
}

bool AgentPanel::project_running() const {
  if (visible.running) return true;
  for (const ChatChannel& c : channels) {
    if (c.running) return true;
  }
  return false;
}

bool AgentPanel::replace_project_chats() {
  if (project_running()) return false;
  channels.clear();
  visible = new_chat();
  return true;
}

void AgentPanel::refresh_roster(const ui::Context& /*ctx*/, const std::filesystem::path& /*workspace*/,
                                bool /*roster_has_new_agent*/) {}

}  // namespace vessarin::agent_panel
