/*
 * Null-tolerant access to one optional maintenance service, and an emptiness test over the review
 * lists.
 */
#include "brain/maintenance_services.hpp"

namespace vessarin::brain {

void consolidate_memories_quietly(const MaintenanceServices* services, const std::filesystem::path& root) {
  // Calling an empty std::function throws std::bad_function_call, so the member is tested as well
  // as the pointer.
  if (services == nullptr || !services->graph) return;
  (void)services->graph->consolidate_memories_quietly(root);
}

bool review_report_is_empty(const ReviewCandidates& r) {
  return r.duplicate_clusters.empty() && r.episode_clusters.empty() && r.supersession_pairs.empty() &&
         r.conflict_candidates.empty() && r.archive_candidates.empty() && r.dormant_candidates.empty() &&
         r.retrospective_artifacts.empty() && r.proven_memories.empty() && r.unused_skills.empty();
}

}  // namespace vessarin::brain
