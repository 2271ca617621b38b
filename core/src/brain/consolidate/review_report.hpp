// The model-free review of a project brain: what could be merged,
// superseded, archived, demoted, distilled, kept or deprecated. It changes
// no memory and no edge; the only write on its way is the skill statistics
// sync, which keeps skills.json in line with the installed skills.
//
// Near-duplicates are found through locality-sensitive hashing: each text
// embedding gets a 128-bit signature from 128 fixed random hyperplanes, and
// two embeddings are candidates when one of the signature's 16 bytes agrees.
// Only candidates get a full dot product. The hyperplanes come from one
// SplitMix64 stream, so every machine derives the same table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brain/base/edge.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/base/progression_services.hpp"
#include "memory/record.hpp"
#include "recall/artifacts.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::consolidate {

inline constexpr std::size_t kLshPlanes = 128;
inline constexpr std::size_t kLshDims = 384;
// Clustering and supersession compare all pairs: skipped above this many
// review candidates.
inline constexpr std::size_t kReviewPairLimit = 2000;
inline constexpr float kPruneStalenessMin = 0.6F;

using LshTable = std::array<std::array<float, kLshDims>, kLshPlanes>;
// Built on first use, fixed for the process.
const LshTable& lsh_hyperplanes();

// The 16-byte signature of an embedding; none for an all-zero one.
std::optional<std::array<std::uint8_t, 16>> lsh_signature(std::span<const float> embedding);

// The candidate index pairs (i < j), sorted, of embeddings sharing a
// signature byte in the same band.
std::vector<std::pair<std::size_t, std::size_t>> near_duplicate_candidates(
    std::span<const std::vector<float>> embeddings);

// The root of `index`, pointing each visited entry at its grandparent.
std::size_t union_find_root(std::vector<std::size_t>& parent, std::size_t index);

// A mission retrospective: its kind, a "Retrospective:" pattern tagged so,
// or recorded from a mission retrospective.
bool is_retrospective_artifact(const recall::Artifact& artifact);
// A retrospective used twice or of quality 0.65 or more.
bool is_ready_retrospective(const recall::Artifact& artifact);

// Active, not an event, not an episode record, owned by no mission.
bool is_review_candidate(const memory::MemoryRecord& record);

// Every `from` and `to` of the edges.
std::set<std::string, std::less<>> edge_endpoints(const std::vector<Edge>& edges);

// From 0.05 to 0.95: older, never recalled, unpinned, unlinked and untagged
// memories score higher.
float memory_staleness(const memory::MemoryRecord& record, const std::set<std::string, std::less<>>& endpoints,
                       std::int64_t now_ms);

// The groups of 2 ids or more, each sorted by bytes, then the groups sorted
// lexicographically with repeats removed.
std::vector<std::vector<std::string>> ordered_id_groups(std::vector<std::vector<std::string>> groups);

// The duplicate clusters (ids sorted within, clusters sorted) of the
// memories over their embeddings, one per memory.
std::vector<std::vector<std::string>> duplicate_clusters(std::span<const memory::MemoryRecord> memories,
                                                         std::span<const std::vector<float>> embeddings);

// What the report reads beyond the memory and edge files.
struct ReviewInputs {
  const Clock& clock;
  // Syncs and returns the skill statistics; empty when none could be had.
  std::function<std::vector<SkillStat>(const std::filesystem::path&)> sync_skills;
};

// The report over the workspace's brain; never fails (unreadable stores
// count as empty).
ReviewCandidates build_memory_review_report(const std::filesystem::path& workspace, const ReviewInputs& inputs);

}  // namespace vessarin::brain::consolidate
