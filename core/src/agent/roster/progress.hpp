// An agent's level and reliability: derived from its run count and the
// progression of the skills in its loadout (brain/base/progression_services.hpp).
// Level L is reached at 2·(L−1)² runs: 0 and 1 run give level 1, 2 to 7
// level 2, 8 to 17 level 3.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "agent/roster/roster.hpp"
#include "brain/base/progression_services.hpp"

namespace vessarin::agent::roster {

struct LevelProgress {
  std::uint32_t level = 1;
  std::uint32_t floor_xp = 0;
  std::uint32_t next_xp = 2;
  float bar = 0;  // progress within the level, 0..1
  bool operator==(const LevelProgress&) const = default;
};
LevelProgress level_progress(std::uint32_t xp);

// The larger of the run level and the highest loadout skill level; at least 1.
std::uint32_t agent_level(const std::filesystem::path& workspace, const Agent& agent, const RosterServices& services);
// min(1 − 1/(0.25·runs + 1), 0.45), or the mean reliability of the loadout's
// skills when that is larger.
float agent_reliability(const std::filesystem::path& workspace, const Agent& agent, const RosterServices& services);
// The workspace's statistics record of the skill, or a fresh one (level 1,
// reliability 0) when there is none or no statistics service.
brain::SkillStat skill_stat_or_default(const std::filesystem::path& workspace, std::string_view slug,
                                   const RosterServices& services);

}  // namespace vessarin::agent::roster
