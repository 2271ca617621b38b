// An agent's figures as the transcript's rows and the panel's tabs draw
// them beside its name: its level and its reliability. The panel's roster
// cache keeps them by agent id (agent_panel/parts/panel_parts.hpp).
#pragma once

#include <cstdint>

namespace vessarin::agent_panel {

struct AgentStats {
  std::uint32_t level = 1;
  float reliability = 0;
  bool operator==(const AgentStats&) const = default;
};

}  // namespace vessarin::agent_panel
