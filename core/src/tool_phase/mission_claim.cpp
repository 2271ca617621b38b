#include "tool_phase/mission_claim.hpp"

#include <nlohmann/json.hpp>

#include "brain/base/write_lock.hpp"
#include "relaunch/mission_card.hpp"
#include "util/text.hpp"

namespace vessarin::tool_phase {
namespace {

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::starts_with_ignore_ascii_case(a, b);
}

}  // namespace

Result<MissionCard> claim_unplanned_mission(relaunch::MissionBoard& board, const std::filesystem::path& project_root,
                                            std::string_view prompt, std::string_view session_id,
                                            std::string_view agent_id, std::string_view agent_name,
                                            const Clock& clock) {
  auto lock = brain::BrainWriteLock::acquire(project_root);
  if (!lock) return lock.error();
  auto id = board.create_run_mission(project_root, prompt, session_id, agent_id, agent_name,
                                     kUnplannedMissionLeaseSecs);
  if (!id) return id.error();
  auto quest = board.find_mission(project_root, *id);
  if (!quest) return quest.error();
  return MissionCard{quest->id, quest->name, std::string(relaunch::board_column_display_name(quest->board_column(clock)))};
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
