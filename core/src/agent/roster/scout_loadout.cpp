/*
 * Loads the roster, finds or appends the Scout, replaces its loadout and saves the whole list
 * again.
 */
#include "agent/roster/scout_loadout.hpp"

#include <algorithm>

namespace vessarin::agent::roster {

Result<Agent> set_scout_loadout(const std::filesystem::path& workspace, const std::vector<std::string>& skills,
                                const RosterServices& services) {
  constexpr std::string_view kScout = "Scout";
  std::vector<Agent> agents = load_agents(workspace);
  // The comparison is exact: an agent named "scout" does not match, and a "Scout" is then appended
  // beside it.
  auto scout = std::find_if(agents.begin(), agents.end(), [&](const Agent& a) { return a.display_name == kScout; });
  if (scout == agents.end()) {
    const std::vector<Agent> team = default_team();
    auto builtin = std::find_if(team.begin(), team.end(), [&](const Agent& a) { return a.display_name == kScout; });
    agents.push_back(builtin != team.end() ? *builtin : Agent::from_class(kScout, AgentClass::Scout, {}));
    // push_back may reallocate the vector, which invalidates the old iterator, so it is taken
    // anew.
    scout = agents.end() - 1;
  }
  scout->loadout = skills;
  const Agent saved = *scout;
  if (Status s = save_agents(workspace, agents, services); !s.ok()) return s.error();
  return saved;
}

}  // namespace vessarin::agent::roster
