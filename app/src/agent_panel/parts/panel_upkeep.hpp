// The panel pass's upkeep: the shown chat's project folder, the cached
// roster with its avatar textures, the switch that turns chrome effects off
// for the painters of this frame (chat_view/chrome_fx.hpp, which the
// transcript reads), and the repaint rate of the shown run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_view/chrome_fx.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

class AgentPanel;
struct ChatChannel;

// The shown chat's folder becomes the open project's when it has none.
void ensure_chat_workspace(ChatChannel& chat, const std::filesystem::path& root);
// Whether the roster cache belongs to another folder than `root` (or none).
bool roster_stale(const PanelServices& panel, const std::filesystem::path& root);
// The shown run may ask for a repaint every 50 ms with focus, else 125 ms;
// returns the interval.
std::uint32_t set_repaint_interval(ChatChannel& chat, bool focused);
// "agent-avatar-{id}".
std::string avatar_texture_name(std::string_view agent_id);

}  // namespace vessarin::agent_panel
