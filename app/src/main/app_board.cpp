// The open projects' mission board models: each project's session holds
// one, and the views that show board data ask it to follow the brain files
// before they draw.
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"

namespace vessarin::app {

board::BoardTab* App::project_board(const stdfs::path& root) {
  if (!agent_side_) return nullptr;
  agent_panel::ProjectSession* session = agent_side_->panel().session_of(root);
  return session != nullptr ? &session->board : nullptr;
}

std::optional<board::BoardServices> App::board_services() const {
  if (!engine_ || !engine_->mission_engine()) return std::nullopt;
  board::BoardServices services;
  services.engine = engine_->mission_engine();
  services.roster = engine_->shared_roster();
  return services;
}

board::BoardTab* App::refreshed_board() {
  const std::optional<stdfs::path>& root = workspace();
  if (!root) return nullptr;
  const std::optional<board::BoardServices> services = board_services();
  board::BoardTab* board = project_board(*root);
  if (!services || board == nullptr) return nullptr;
  board->refresh_if_changed(*services, *root);
  return board;
}

}  // namespace vessarin::app
