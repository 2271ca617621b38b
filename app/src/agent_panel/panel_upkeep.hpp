// The panel pass's upkeep: the shown chat's project folder, the cached
// roster with its avatar textures, the switch that turns chrome effects off
// for the painters of this frame, and the repaint rate of the shown run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

class AgentPanel;
struct ChatChannel;

// The id under which the pass leaves the suppress-effects switch in the
// window's temporary memory.
inline constexpr std::string_view kSuppressChromeFxId = "agent_suppress_chrome_fx";

// The shown chat's folder becomes the open project's when it has none.
void ensure_chat_workspace(ChatChannel& chat, const std::filesystem::path& root);
// Whether the roster cache belongs to another folder than `root` (or none).
bool roster_stale(const PanelServices& panel, const std::filesystem::path& root);
// Writes this frame's switch for the transcript's effect painters.
void publish_suppress_chrome_fx(const ui::Context& ctx, bool suppress);
// What the pass wrote; false when nothing was ever written.
bool chrome_fx_suppressed(const ui::Context& ctx);
// The shown run may ask for a repaint every 50 ms with focus, else 125 ms;
// returns the interval.
std::uint32_t set_repaint_interval(ChatChannel& chat, bool focused);
// "agent-avatar-{id}".
std::string avatar_texture_name(std::string_view agent_id);

}  // namespace vessarin::agent_panel
