// Giving the roster's Scout a skill loadout: the demo project's Scout
// carries the sample skill. A roster without a Scout gets the default
// team's one (its fixed id), so the result always names a Scout.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/roster/roster_services.hpp"
#include "util/result.hpp"

namespace vessarin::agent::roster {

// The first agent whose display name is "Scout" gets `skills` as its
// loadout (in place of the one it had); the roster is saved with
// save_agents. The agent as saved, or the save's error.
Result<Agent> set_scout_loadout(const std::filesystem::path& workspace, const std::vector<std::string>& skills,
                                const RosterServices& services);

}  // namespace vessarin::agent::roster
