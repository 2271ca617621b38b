#include "tool_phase/mission_claim.hpp"

#include <nlohmann/json.hpp>

#include "brain/write_lock.hpp"
#include "util/text.hpp"

namespace vessarin::tool_phase {
namespace {

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::starts_with_ignore_ascii_case(a, b);
}

}  // namespace

Result<MissionCard> claim_unplanned_mission(const MissionSeams& missions, const std::filesystem::path& project_root,
                                            std::string_view prompt, std::string_view session_id,
                                            std::string_view agent_id, std::string_view agent_name) {
  if (!missions.create_mission_from_prompt || !missions.claim_mission) {
    return Error(ErrorKind::NotFound, "the mission board is not available");
  }
  auto lock = brain::BrainWriteLock::acquire(project_root);
  if (!lock) return lock.error();
  auto id = missions.create_mission_from_prompt(project_root, prompt);
  if (!id) return id.error();
  return missions.claim_mission(project_root, *id, session_id, agent_id, agent_name, kUnplannedMissionLeaseSecs);
}

std::optional<RosterAgent> resolve_target_agent(const RosterSeams& roster, const std::filesystem::path& root,
                                                std::string_view name, std::string_view task) {
  const std::string_view wanted = text::trim(name);
  if (!wanted.empty() && roster.load_agents) {
    const std::vector<RosterAgent> agents = roster.load_agents(root);
    for (const RosterAgent& agent : agents) {
      if (equal_ignore_ascii_case(agent.display_name, wanted)) return agent;
    }
    for (const RosterAgent& agent : agents) {
      if (equal_ignore_ascii_case(agent.class_slug, wanted)) return agent;
    }
  }
  if (roster.best_fit_agent_for_task) return roster.best_fit_agent_for_task(root, task);
  return std::nullopt;
}

}  // namespace vessarin::tool_phase
