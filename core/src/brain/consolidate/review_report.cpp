/*
 * Builds the review report by loading a workspace's memories, edges and artifacts, passing them
 * through small predicates and returning ids and counts. build_memory_review_report drives the
 * rest. The duplicate path runs from text embedding through signature, bucket pairs and dot
 * product to union-find groups, while the archive path runs from edge endpoints to the staleness
 * score. The hyperplane table is the one piece of shared state, built once and then read. Several
 * helpers here also serve the scorecard and the tidy pass, so changing one shifts their results as
 * well.
 */
#include "brain/consolidate/review_report.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <variant>

#include "brain/base/edge_store.hpp"
#include "brain/base/embedding.hpp"
#include "brain/consolidate/inferred_edges.hpp"
#include "brain/consolidate/scorecard.hpp"
#include "brain/consolidate/usefulness.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {

namespace {

// Both the seed of the stream and the step added on each draw. Another value gives other
// hyperplanes and so other candidate pairs.
constexpr std::uint64_t kSplitMixGamma = 11400714819323198485ULL;

// The caller's state moves forward on each call. The unsigned sums and products wrap modulo 2^64,
// which the mixing relies on.
std::uint64_t review_splitmix_next(std::uint64_t& state) {
  state += kSplitMixGamma;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Each entry takes the lowest bit of one draw: 1 gives +1 and 0 gives -1. The rows are filled in
// turn from a single state, so a change to kLshDims or to the loop order alters the later planes
// too.
LshTable review_build_planes() {
  LshTable table{};
  std::uint64_t state = kSplitMixGamma;
  for (auto& row : table) {
    for (float& v : row) v = (review_splitmix_next(state) & 1U) != 0 ? 1.0F : -1.0F;
  }
  return table;
}

// Integer division drops part days, so 47 hours give 1. A start time in the future gives 0 instead
// of a negative age.
std::int64_t review_whole_days(std::int64_t from_ms, std::int64_t now_ms) {
  const std::int64_t days = (now_ms - from_ms) / 1000 / 86400;
  return days < 1 ? 0 : days;
}

bool review_pinned(const memory::MemoryRecord& r) { return r.salience.has_value() && *r.salience > 0; }

}  // namespace

const LshTable& lsh_hyperplanes() {
  static const LshTable table = review_build_planes();
  return table;
}

// Each plane decides one bit, set when its dot product with the embedding is zero or more; plane
// 19 decides bit 3 of byte 2. An empty or all-zero embedding returns early, because its sums would
// all be 0 and such texts would share one signature and pair up with each other. Values past
// kLshDims are ignored.
std::optional<std::array<std::uint8_t, 16>> lsh_signature(std::span<const float> embedding) {
  if (std::none_of(embedding.begin(), embedding.end(), [](float v) { return v != 0.0F; })) return std::nullopt;
  const LshTable& planes = lsh_hyperplanes();
  const std::size_t dims = std::min(embedding.size(), kLshDims);
  std::array<std::uint8_t, 16> sig{};
  for (std::size_t n = 0; n < kLshPlanes; ++n) {
    float sum = 0.0F;
    for (std::size_t d = 0; d < dims; ++d) sum += embedding[d] * planes[n][d];
    // A sum that is not a number would fail the comparison below and leave the bit clear; as 0 it
    // sets the bit, like a tie.
    if (std::isnan(sum)) sum = 0.0F;
    if (sum >= 0.0F) sig[n / 8] = static_cast<std::uint8_t>(sig[n / 8] | (1U << (n % 8)));
  }
  return sig;
}

std::vector<std::pair<std::size_t, std::size_t>> near_duplicate_candidates(
    std::span<const std::vector<float>> embeddings) {
  // band * 256 + byte -> indexes in index order.
  std::vector<std::vector<std::size_t>> buckets(16 * 256);
  // Each band has its own 256 buckets: byte 5 of band 2 goes to bucket 517, byte 5 of band 3 to
  // bucket 773, so they do not meet. Indexes are pushed in rising order, which makes the first of
  // each pair the smaller one.
  for (std::size_t i = 0; i < embeddings.size(); ++i) {
    const auto sig = lsh_signature(embeddings[i]);
    if (!sig) continue;
    for (std::size_t band = 0; band < sig->size(); ++band) buckets[band * 256 + (*sig)[band]].push_back(i);
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (const std::vector<std::size_t>& members : buckets) {
    for (std::size_t a = 0; a < members.size(); ++a) {
      for (std::size_t b = a + 1; b < members.size(); ++b) pairs.emplace_back(members[a], members[b]);
    }
  }
  // Embeddings that agree in several bands are paired once per band, up to 16 times. The sort must
  // come first, since unique drops adjacent repeats only.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

// Each chain must end in an entry that is its own parent, or the loop does not stop. With parents
// 1, 2, 3, 3 a lookup of 0 points entry 0 at 2, steps there and returns 3, so the next lookup is
// shorter.
std::size_t union_find_root(std::vector<std::size_t>& parent, std::size_t index) {
  while (parent[index] != index) {
    parent[index] = parent[parent[index]];
    index = parent[index];
  }
  return index;
}

bool is_retrospective_artifact(const recall::Artifact& a) {
  if (a.kind == recall::ArtifactKind::Retrospective) return true;
  if (a.kind == recall::ArtifactKind::Pattern && a.title.starts_with("Retrospective:") &&
      std::find(a.tags.begin(), a.tags.end(), "retrospective") != a.tags.end()) {
    return true;
  }
  return a.source.has_value() && std::holds_alternative<recall::MissionRetrospectiveSource>(*a.source);
}

bool is_ready_retrospective(const recall::Artifact& a) {
  return is_retrospective_artifact(a) && (a.usage_count >= 2 || a.quality >= 0.65F);
}

bool is_review_candidate(const memory::MemoryRecord& r) {
  return r.status == memory::MemoryStatus::Active && r.kind != memory::MemoryKind::Event &&
         !memory::memory_is_episode(r) && !r.mission_ownership.has_value();
}

std::set<std::string, std::less<>> edge_endpoints(const std::vector<Edge>& edges) {
  std::set<std::string, std::less<>> ids;
  for (const Edge& e : edges) {
    ids.insert(e.from);
    ids.insert(e.to);
  }
  return ids;
}

// The parts add up to 0.95 at most, and age stops counting at 90 days. A tagged, unpinned, never
// recalled memory of 45 days scores 0.125 + 0.2 + 0.2 + 0.05 = 0.575 when linked, below
// kPruneStalenessMin, and 0.725 when unlinked, above it.
float memory_staleness(const memory::MemoryRecord& r, const std::set<std::string, std::less<>>& endpoints,
                       std::int64_t now_ms) {
  std::int64_t days = 0;
  // A date that does not parse leaves the age at 0, so the record scores as if just updated.
  if (const auto updated = timefmt::parse_rfc3339(r.updated_at)) days = review_whole_days(*updated, now_ms);
  float score = 0.25F * std::min(1.0F, static_cast<float>(days) / 90.0F);
  if (r.recall_count == 0) score += 0.2F;
  if (!review_pinned(r)) score += 0.2F;
  if (!endpoints.contains(r.id)) score += 0.15F;
  score += 0.05F;
  if (r.tags.empty()) score += 0.1F;
  return std::clamp(score, 0.05F, 0.95F);
}

// The embeddings must run parallel to the memories, because the pair indexes are used on both.
// Grouping is transitive: if A matches B and B matches C, all three share a cluster even when A
// and C fall below the threshold.
std::vector<std::vector<std::string>> duplicate_clusters(std::span<const memory::MemoryRecord> memories,
                                                         std::span<const std::vector<float>> embeddings) {
  std::vector<std::size_t> parent(memories.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  for (const auto& [i, j] : near_duplicate_candidates(embeddings)) {
    if (dot_product(embeddings[i], embeddings[j]) < kNearDuplicateMin) continue;
    const std::size_t ri = union_find_root(parent, i);
    const std::size_t rj = union_find_root(parent, j);
    if (ri != rj) parent[ri] = rj;
  }
  std::map<std::size_t, std::vector<std::string>> groups;
  for (std::size_t i = 0; i < memories.size(); ++i) groups[union_find_root(parent, i)].push_back(memories[i].id);
  std::vector<std::vector<std::string>> lists;
  for (auto& [root, ids] : groups) lists.push_back(std::move(ids));
  return ordered_id_groups(std::move(lists));
}

// Sorting inside each group has to come before the groups are compared. Groups {b, a} and {a, b}
// both become {a, b}, and only then can unique see them as one.
std::vector<std::vector<std::string>> ordered_id_groups(std::vector<std::vector<std::string>> groups) {
  std::vector<std::vector<std::string>> kept;
  for (std::vector<std::string>& ids : groups) {
    if (ids.size() < 2) continue;
    std::sort(ids.begin(), ids.end());
    kept.push_back(std::move(ids));
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

ReviewCandidates build_memory_review_report(const std::filesystem::path& workspace, const ReviewInputs& inputs) {
  const std::vector<memory::MemoryRecord> records = memory::load_project_memories(workspace);
  const std::vector<Edge> edges = load_edges(workspace, inputs.clock);
  const std::vector<index::MemoryUsefulnessRow> rows = build_usefulness_rows(records, edges, inputs.clock);
  const ScorecardCounts counts = scorecard_counts(records, rows, inputs.clock);
  const std::int64_t now_ms = inputs.clock.now_ms();

  ReviewCandidates out;
  out.total = counts.total;
  out.visible_active = counts.visible_active;
  out.hidden = counts.hidden;
  out.episode = counts.episode;
  out.dormant = counts.dormant;
  out.archived = counts.archived;
  out.superseded = counts.superseded;
  out.proven = counts.proven_useful;
  out.frequently_recalled = counts.frequently_recalled;
  out.stale_but_strong = counts.stale_but_strong;
  out.never_recalled = counts.never_recalled;

  std::vector<memory::MemoryRecord> candidates;
  for (const memory::MemoryRecord& r : records) {
    if (is_review_candidate(r)) candidates.push_back(r);
  }
  // These two lists look at every active record, including events, episodes and mission-owned
  // ones, while the archive and duplicate lists use the narrower candidates.
  for (const memory::MemoryRecord& r : records) {
    if (r.status != memory::MemoryStatus::Active) continue;
    if (memory::memory_recall_class(r, inputs.clock) == memory::MemoryLifecycleClass::Dormant) {
      out.dormant_candidates.push_back(r.id);
    }
    if (r.outcome_count >= 3) out.proven_memories.push_back(r.id);
  }
  const auto endpoints = edge_endpoints(edges);
  for (const memory::MemoryRecord& r : candidates) {
    if (!review_pinned(r) && memory_staleness(r, endpoints, now_ms) >= kPruneStalenessMin) {
      out.archive_candidates.push_back(r.id);
    }
  }
  for (const recall::Artifact& a : recall::load_artifacts(workspace)) {
    if (is_ready_retrospective(a)) out.retrospective_artifacts.push_back(a.id);
  }
  // At the limit of 2000 there can be 1,999,000 pairs. Above it both lists stay empty, which then
  // says nothing about whether duplicates exist; the archive candidates are still filled.
  if (candidates.size() <= kReviewPairLimit) {
    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(candidates.size());
    for (const memory::MemoryRecord& r : candidates) embeddings.push_back(hashed_text_embedding(r.text));
    out.duplicate_clusters = duplicate_clusters(candidates, embeddings);
    out.supersession_pairs = find_supersession_pairs(candidates, embeddings);
  }
  // The callback may be unset, and then no skill is listed. The whole statistics list goes along
  // with each skill to the prunable check, so it has to stay complete.
  if (inputs.sync_skills) {
    const std::vector<SkillStat> stats = inputs.sync_skills(workspace);
    for (const SkillStat& s : stats) {
      if (!s.archived && s.attempts == 0 && s.completions == 0 && rpg::skill_is_prunable(stats, s, now_ms)) {
        out.unused_skills.push_back(s.slug);
      }
    }
  }
  out.episode_clusters = episode_tag_clusters(active_episode_memories(records, inputs.clock));
  for (const index::MemoryUsefulnessRow& row : rows) {
    out.usefulness_rows.push_back(ReviewUsefulnessRow{
        .id = row.id,
        .verdict = std::string(index::usefulness_label(row.verdict)),
        .recall_count = row.recall_count,
        .outcome_count = row.outcome_count,
        .strength = row.strength,
        .earned_links = row.earned_links,
        .inferred_links = row.inferred_links,
        .pinned = row.has_salience && row.salience > 0,
        .explanation = row.explanation,
    });
  }
  return out;
}

}  // namespace vessarin::brain::consolidate
