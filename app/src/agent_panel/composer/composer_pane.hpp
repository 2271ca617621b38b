// The composer region along the bottom of the agent panel: the dispatch
// override card (dispatch_card.hpp), the activity line, the one-frame
// notice, the box with the prompt field and the action row, then the
// frame's requests carried out.
#pragma once

#include <filesystem>
#include <optional>

#include "agent_panel/agent_panel.hpp"
#include "ui/color.hpp"

namespace vessarin::agent_panel {

// The height the composer region takes at the bottom of the panel (measuring
// the dispatch card's chips once for the frame's drawing).
float composer_region_height(AgentPanel& panel, const std::optional<std::filesystem::path>& workspace);

// Draws the region at the current cursor, `width` wide; true when a prompt
// was submitted or a held dispatch was started.
bool draw_composer(AgentPanel& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                   float width, ui::Color32 accent);

}  // namespace vessarin::agent_panel
