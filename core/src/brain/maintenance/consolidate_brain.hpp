// The consolidation pass MemoryConsolidate and the maintenance jobs run: with
// a maintenance model, clusters of similar memories (embedding similarity of
// at least 0.82, 2 to 8 members) each become one merged memory written by the
// model, kept by the best-ranked member; without one, the review report's
// duplicate clusters are deduplicated (the best kept unchanged, the rest
// superseded). Then, always, the report's supersession pairs retire the older
// memory, and its unused skills are archived. A merge keeps the keeper's text
// before it ("preMergeText") and the links both ways; nothing is deleted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brain/maintenance/context.hpp"

namespace vessarin::brain::maintenance {

inline constexpr float kClusterSimilarity = 0.82F;
inline constexpr std::size_t kMaxClusterMembers = 8;

extern const char* const kClusterMergeSystemPrompt;

struct MergePlan {
  std::string keeper;
  std::vector<std::string> losers;  // in cluster order
  std::string text;
};

// recallCount + 10 × outcomeCount + 1000 × salience, in single precision.
float merge_score(const memory::MemoryRecord& record);

// The index clusters of at least two members (store order within), largest
// first, of the candidates whose embeddings meet at `kClusterSimilarity`.
std::vector<std::vector<std::size_t>> similarity_clusters(const std::vector<std::vector<float>>& embeddings);

ConsolidationOutcome consolidate_brain(const MaintenanceContext& ctx, const stdfs::path& workspace);

}  // namespace vessarin::brain::maintenance
