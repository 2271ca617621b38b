/*
 * Read-only questions over a project's chats and the panel's sessions; the pointers
 * parked_sessions returns point into the panel's session vector, so they hold only until a session
 * is added, removed or moved within it.
 */
#include "chat_parts/project_session.hpp"

namespace vessarin::agent_panel {

bool ProjectSession::running() const {
  bool any = false;
  for_each([&](const ChatChannel& c) { any = any || c.run.running; });
  return any;
}

std::vector<ProjectSession*> parked_sessions(PanelSessions chats) {
  std::vector<ProjectSession*> out;
  for (std::size_t i = 0; i < chats.sessions.size(); ++i) {
    if (i != chats.shown_index) out.push_back(&chats.sessions[i]);
  }
  return out;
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

}  // namespace vessarin::agent_panel
