#include "agent_panel/agent_panel.hpp"

#include <atomic>

#include "agent_panel/channel_tabs.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

AgentPanel AgentPanel::create(ui::Context ctx) {
  AgentPanel panel;
  panel.ctx = std::move(ctx);
  panel.visible = panel.new_chat();
  panel.visible.foreground_flag->store(true);
  return panel;
}

ChatChannel AgentPanel::new_chat() {
  ChatChannel chat;
  chat.channel_id = next_channel_id++;
  chat.session_key = next_session_key();
  return chat;
}

bool AgentPanel::project_running() const {
  if (visible.running) return true;
  for (const ChatChannel& c : channels) {
    if (c.running) return true;
  }
  return false;
}

std::optional<bool> AgentPanel::project_busy(const std::filesystem::path& folder) const {
  auto any_running = [](const ChatChannel& v, const std::vector<ChatChannel>& more) {
    if (v.running) return true;
    for (const ChatChannel& c : more) {
      if (c.running) return true;
    }
    return false;
  };
  if (visible.project_folder && workspace::paths_equal(*visible.project_folder, folder)) {
    return any_running(visible, channels);
  }
  for (const ParkedProject& p : parked_projects) {
    if (workspace::paths_equal(p.folder, folder)) return any_running(p.visible, p.channels);
  }
  return std::nullopt;
}

const char* run_status_text(ProjectRunStatus status) {
  switch (status) {
    case ProjectRunStatus::Working:
      return "working";
    case ProjectRunStatus::NeedsInput:
      return "needs input";
    case ProjectRunStatus::Idle:
      break;
  }
  return "idle";
}

std::optional<ProjectRunStatus> AgentPanel::project_has_active_run(const std::filesystem::path& folder) const {
  auto status = [](const ChatChannel& v, const std::vector<ChatChannel>& more) {
    if (v.pending_question) return ProjectRunStatus::NeedsInput;
    for (const ChatChannel& c : more) {
      if (c.pending_question) return ProjectRunStatus::NeedsInput;
    }
    bool running = v.running;
    for (const ChatChannel& c : more) running = running || c.running;
    return running ? ProjectRunStatus::Working : ProjectRunStatus::Idle;
  };
  if (visible.project_folder && workspace::paths_equal(*visible.project_folder, folder)) {
    return status(visible, channels);
  }
  for (const ParkedProject& p : parked_projects) {
    if (workspace::paths_equal(p.folder, folder)) return status(p.visible, p.channels);
  }
  return std::nullopt;
}

bool AgentPanel::replace_project_chats() {
  if (project_running()) return false;
  pending_close.reset();
  channels.clear();
  visible = new_chat();
  visible.foreground_flag->store(true);
  return true;
}

}  // namespace vessarin::agent_panel
