/*
 * Small helpers around the optional maintenance services: a switch read from the environment, a
 * notice text, a null-tolerant call into the memory graph and an emptiness test for review data.
 */
#include "brain/base/maintenance_services.hpp"

#include "util/env.hpp"

namespace vessarin::brain {

bool sleep_memory_disabled_by_env() { return !env::flag(kSleepMemoryEnv, true); }

std::string dream_notice_text(const std::vector<std::string>& changes) {
  std::string text = "Sleep-time dream: applied " + std::to_string(changes.size()) + " reviewable change(s).";
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Two changes "a" and "b" end the text with " a; b"; with none it stops after the full stop.
    text += i == 0 ? " " : "; ";
    text += changes[i];
  }
  return text;
}

void consolidate_memories_quietly(const MaintenanceServices* services, const std::filesystem::path& root) {
  if (services == nullptr || !services->graph) return;
  (void)services->graph->consolidate_memories_quietly(root);
}

bool review_report_is_empty(const ReviewCandidates& r) {
  return r.duplicate_clusters.empty() && r.episode_clusters.empty() && r.supersession_pairs.empty() &&
         r.conflict_candidates.empty() && r.archive_candidates.empty() && r.dormant_candidates.empty() &&
         r.retrospective_artifacts.empty() && r.proven_memories.empty() && r.unused_skills.empty();
}

}  // namespace vessarin::brain
