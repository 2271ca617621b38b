/*
 * Derives level and reliability on each call from an agent's run count and the statistics of its
 * loadout skills; nothing is stored here. level_progress handles the runs alone, and agent_level
 * and agent_reliability then take the larger of the run value and the skill value. A skill without
 * a record counts as a fresh one through stat_of.
 */
#include "agent/roster/progress.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vessarin::agent::roster {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturate_u32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min(value, kU32Max)); }

std::vector<brain::SkillStat> progress_skill_stats(const std::filesystem::path& workspace,
                                                   const RosterServices& services) {
  if (!services.progression.stats) return {};
  return services.progression.stats->load_skill_stats(workspace);
}

brain::SkillStat stat_of(const std::vector<brain::SkillStat>& stats, std::string_view slug) {
  for (const brain::SkillStat& stat : stats) {
    if (stat.slug == slug) return stat;
  }
  return brain::new_skill_stat(slug, slug);
}

}  // namespace

// Inverts the threshold 2·(L−1)²: for 10 runs, sqrt(5) floors to l = 2, which gives level 3, floor
// 8, next 18 and a bar of 2/10 = 0.2.
LevelProgress level_progress(std::uint32_t xp) {
  const double root = std::floor(std::sqrt(static_cast<double>(xp) * 0.5));
  const std::uint64_t l = static_cast<std::uint64_t>(std::clamp(root, 0.0, static_cast<double>(kU32Max)));
  LevelProgress out;
  out.level = saturate_u32(l + 1);
  out.floor_xp = saturate_u32(2 * l * l);
  // The products need 64 bits: for the largest xp, l is 46340 and 2·46341² = 4294976562 no longer
  // fits 32 bits, so it is capped.
  out.next_xp = saturate_u32(2 * (l + 1) * (l + 1));
  if (out.next_xp <= out.floor_xp) out.next_xp = saturate_u32(static_cast<std::uint64_t>(out.floor_xp) + 1);
  if (xp < out.floor_xp || out.next_xp <= out.floor_xp) {
    out.bar = 0;
  } else {
    out.bar = std::min(1.0f, static_cast<float>(xp - out.floor_xp) / static_cast<float>(out.next_xp - out.floor_xp));
  }
  return out;
}

std::uint32_t agent_level(const std::filesystem::path& workspace, const Agent& agent, const RosterServices& services) {
  std::uint32_t skill_level = 1;
  if (!agent.loadout.empty()) {
    const std::vector<brain::SkillStat> stats = progress_skill_stats(workspace, services);
    skill_level = 0;
    for (const std::string& slug : agent.loadout) skill_level = std::max(skill_level, stat_of(stats, slug).level);
  }
  return std::max({skill_level, level_progress(agent.runs).level, std::uint32_t{1}});
}

float agent_reliability(const std::filesystem::path& workspace, const Agent& agent, const RosterServices& services) {
  // The run share is 0 without runs, 1/3 after 2 and held at 0.45 from 4 on, so only skills can
  // lift an agent higher.
  const float base = std::min(1.0f - 1.0f / (0.25f * static_cast<float>(agent.runs) + 1.0f), 0.45f);
  if (agent.loadout.empty()) return base;
  const std::vector<brain::SkillStat> stats = progress_skill_stats(workspace, services);
  float sum = 0;
  // Skills without a record pull the mean down: one at 0.8 and a fresh one at 0 give 0.4.
  for (const std::string& slug : agent.loadout) sum += stat_of(stats, slug).reliability;
  const float mean = sum / static_cast<float>(agent.loadout.size());
  if (std::isnan(mean)) return base;
  return std::max(base, mean);
}

brain::SkillStat skill_stat_or_default(const std::filesystem::path& workspace, std::string_view slug,
                                   const RosterServices& services) {
  return stat_of(progress_skill_stats(workspace, services), slug);
}

}  // namespace vessarin::agent::roster
