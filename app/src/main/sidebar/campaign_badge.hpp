// The Missions item's badge: the campaigns of the open workspace's mission
// board that wait for the operator's review (the board model's count after
// its change check).
#pragma once

#include <cstdint>

namespace vessarin::app {

// The badge's count: none while the agent handles campaigns itself.
inline std::uint64_t missions_badge_count(std::uint64_t ready, bool agent_handles_campaigns) {
  return agent_handles_campaigns ? 0 : ready;
}

}  // namespace vessarin::app
