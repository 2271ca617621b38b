// The agent panel's side of the mission board: the board of an open project
// is its chats' session's (the engine's mission engine loads and writes it),
// and the board reads the campaign the panel drives, the ones it ships, the
// missions its running chats work on and its focus.
#pragma once

#include "board_tab/board_feature.hpp"

namespace vessarin::engine {
class Engine;
}

namespace vessarin::agent_panel {

class AgentPanel;

// The board feature's parts over the panel's chats and the engine.
board_tab::BoardFeatureParts panel_board_parts(AgentPanel& panel, engine::Engine& engine);

}  // namespace vessarin::agent_panel
