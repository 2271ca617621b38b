/*
 * Runs one consolidation pass over a project's memories in two stages. With a configured model,
 * consolidate_brain plans merges from a snapshot taken without the lock, then apply_model_merges
 * takes the lock, reloads the store and applies the plans that still fit. The second stage takes
 * the lock again and works from the review report: plan_dedup (only without a model) and
 * plan_supersession fill a shared set of ids to retire. The keepers set runs through both stages,
 * so a memory kept by one step is not retired by a later one. Counts and changed ids join the
 * outcome after a successful save.
 */
#include "brain/maintenance/consolidate_brain.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "brain/base/embedding.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/consolidate/review_report.hpp"
#include "brain/maintenance/model.hpp"
#include "memory/store.hpp"
#include "util/text.hpp"

namespace vessarin::brain::maintenance {

const char* const kClusterMergeSystemPrompt =
    "You are consolidating several project memories that are about the SAME area into ONE. Produce a single durable "
    "memory that captures the shared rule or pattern AND preserves every distinct specific across the inputs (each "
    "file, function, type, tool and symbol that is named). Stay specific to this codebase, keep identifiers "
    "verbatim, no narration, no restating that these were merged. 2-3 sentences.";

namespace {

using memory::MemoryRecord;
using memory::MemoryStatus;
using IdSet = std::set<std::string, std::less<>>;

// Pinned memories pass this test too; their salience then weighs heavily in merge_score when the
// keeper is chosen.
bool merge_candidate(const MemoryRecord& r) {
  return r.status == MemoryStatus::Active && r.kind != memory::MemoryKind::Event && !r.mission_ownership;
}

// The pointer leads into `records`, so it is valid only while that vector is neither resized nor
// destroyed.
const MemoryRecord* first_with_id(const std::vector<MemoryRecord>& records, std::string_view id) {
  for (const MemoryRecord& r : records) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// An invalidation time already set is kept, so the record still tells when it first stopped being
// valid.
void retire(MemoryRecord& r, const std::string& now) {
  r.status = MemoryStatus::Superseded;
  r.updated_at = now;
  if (!r.invalidated_at) r.invalidated_at = now;
}

// Only plans are made here and nothing is written: the model calls run without the write lock, so
// the store may change before the plans are applied.
std::vector<MergePlan> plan_model_merges(const MaintenanceContext& ctx, const std::vector<MemoryRecord>& snapshot) {
  std::vector<std::string> texts;
  texts.reserve(snapshot.size());
  for (const MemoryRecord& r : snapshot) texts.push_back(r.text);
  std::vector<MergePlan> plans;
  // The texts are embedded in snapshot order, so the indices in a cluster are also indices into
  // `snapshot`.
  for (const std::vector<std::size_t>& cluster : similarity_clusters(ctx.embed(texts))) {
    // A larger cluster is skipped whole, not cut down: nine linked memories all stay as they are
    // in this step.
    if (cluster.size() > kMaxClusterMembers) continue;
    std::string user = "MEMORIES:\n";
    std::vector<std::string_view> sources;
    for (std::size_t n = 0; n < cluster.size(); ++n) {
      const MemoryRecord& m = snapshot[cluster[n]];
      if (n > 0) user += "\n";
      user += std::to_string(n + 1) + ". " + std::string(text::trim(m.text));
      sources.push_back(m.text);
    }
    user += "\n\nCONSOLIDATED MEMORY:";
    const std::optional<std::string> reply = ctx.model->ask(kClusterMergeSystemPrompt, user);
    // The reply must be grounded in the members' own texts; without a reply or that grounding the
    // cluster yields no plan and its memories stay unmerged.
    if (!reply || !is_grounded_in(sources, *reply)) continue;
    std::size_t keeper = cluster.front();
    for (std::size_t i : cluster) {
      // On equal scores the later member wins.
      if (merge_score(snapshot[i]) >= merge_score(snapshot[keeper])) keeper = i;
    }
    MergePlan plan{snapshot[keeper].id, {}, std::string(text::trim(*reply))};
    for (std::size_t i : cluster) {
      if (i != keeper) plan.losers.push_back(snapshot[i].id);
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

// Applies the plans that still fit the store; the keepers join `keepers`.
void apply_model_merges(const MaintenanceContext& ctx, const stdfs::path& workspace,
                        const std::vector<MemoryRecord>& snapshot, const std::vector<MergePlan>& plans,
                        ConsolidationOutcome& out, IdSet& keepers) {
  // The lock is local to this function, so its lifetime ends before consolidate_brain acquires one
  // for the second stage.
  auto lock = BrainWriteLock::acquire(workspace, ctx.clock_or_system());
  if (!lock) return;
  auto loaded = memory::load_memory_store(workspace);
  if (!loaded) return;
  std::vector<MemoryRecord>& records = *loaded;
  // The model worked from the snapshot, so each id is checked against the freshly loaded store.
  // Mission ownership is tested again because a mission may have taken the memory meanwhile.
  const auto fits = [&](const std::string& id) {
    const MemoryRecord* r = first_with_id(records, id);
    return record_unchanged(snapshot, records, id) && r != nullptr && !r->mission_ownership;
  };
  std::vector<const MergePlan*> applied;
  for (const MergePlan& p : plans) {
    // A plan applies whole or not at all: the merged text speaks for all members, so one that no
    // longer fits drops the plan.
    if (fits(p.keeper) && std::all_of(p.losers.begin(), p.losers.end(), fits)) applied.push_back(&p);
  }
  if (applied.empty()) return;
  const std::string now = maintenance_timestamp(ctx.clock_or_system());
  // The result is dereferenced unchecked below, which holds because fits() has found every id of
  // an applied plan and the vector is not resized in between.
  const auto find = [&](std::string_view id) {
    return std::find_if(records.begin(), records.end(), [id](const MemoryRecord& r) { return r.id == id; });
  };
  for (const MergePlan* p : applied) {
    MemoryRecord& keeper = *find(p->keeper);
    // The old text must be stored before the merged text overwrites it two lines below.
    keeper.extra["preMergeText"] = keeper.text;
    keeper.extra["consolidatedFrom"] = p->losers;
    keeper.text = p->text;
    keeper.summary = memory::derive_summary(keeper.text);
    keeper.updated_at = now;
    for (const std::string& id : p->losers) {
      MemoryRecord& loser = *find(id);
      retire(loser, now);
      loser.extra["consolidatedInto"] = p->keeper;
    }
  }
  // A failed save returns before the outcome and the keepers are touched, so neither reports
  // merges that were not stored.
  if (!memory::save_memory_store(workspace, records, ctx.clock_or_system())) return;
  ctx.refresh_edges(workspace);
  for (const MergePlan* p : applied) {
    out.clusters += 1;
    out.retired += p->losers.size();
    out.changed_ids.push_back(p->keeper);
    out.changed_ids.insert(out.changed_ids.end(), p->losers.begin(), p->losers.end());
    keepers.insert(p->keeper);
  }
}

// The duplicate clusters of the report, without a model: the best-ranked
// active member stays, the other active unpinned ones retire.
void plan_dedup(const std::vector<MemoryRecord>& records, const ReviewCandidates& report, ConsolidationOutcome& out,
                IdSet& keepers, IdSet& retire_set) {
  for (const std::vector<std::string>& cluster : report.duplicate_clusters) {
    const IdSet ids(cluster.begin(), cluster.end());
    const auto in_cluster = [&](const MemoryRecord& r) { return ids.contains(r.id); };
    // A single mission-owned member, whatever its status, leaves the whole cluster alone.
    if (std::any_of(records.begin(), records.end(),
                    [&](const MemoryRecord& r) { return in_cluster(r) && r.mission_ownership; })) {
      continue;
    }
    const MemoryRecord* winner = nullptr;
    for (const MemoryRecord& r : records) {
      if (!in_cluster(r) || r.status != MemoryStatus::Active) continue;
      // Equal scores are settled by the greater id, which makes the winner independent of store
      // order: with "a1" and "b2" both at 20, "b2" stays.
      if (winner == nullptr || merge_score(r) > merge_score(*winner) ||
          (merge_score(r) == merge_score(*winner) && r.id > winner->id)) {
        winner = &r;
      }
    }
    if (winner == nullptr) continue;
    // The winner is recorded even if nothing retires beside it, which keeps plan_supersession from
    // retiring it as the older half of a pair.
    keepers.insert(winner->id);
    const std::size_t before = retire_set.size();
    for (const MemoryRecord& r : records) {
      // Retirement goes by id, so a second record sharing the winner's id must be left out or the
      // winner would retire with it.
      if (in_cluster(r) && &r != winner && r.id != winner->id && r.status == MemoryStatus::Active && is_unpinned(r)) {
        retire_set.insert(r.id);
      }
    }
    if (retire_set.size() > before) out.clusters += 1;
  }
}

// Pairs are taken in report order and each decision limits the next ones. After (B, A) retires A
// and keeps B, a pair (C, B) is skipped because B is a keeper; in the reverse order B retires
// first and (B, A) is skipped because its newer side is going.
void plan_supersession(const std::vector<MemoryRecord>& records, const ReviewCandidates& report, IdSet& keepers,
                       IdSet& retire_set) {
  const auto any = [&](std::string_view id, auto&& test) {
    return std::any_of(records.begin(), records.end(), [&](const MemoryRecord& r) { return r.id == id && test(r); });
  };
  for (const auto& [newer, older] : report.supersession_pairs) {
    const auto owned = [](const MemoryRecord& r) { return r.mission_ownership.has_value(); };
    const auto active = [](const MemoryRecord& r) { return r.status == MemoryStatus::Active; };
    const auto retirable = [](const MemoryRecord& r) { return r.status == MemoryStatus::Active && is_unpinned(r); };
    if (any(newer, owned) || any(older, owned) || keepers.contains(older) || retire_set.contains(newer) ||
        !any(newer, active) || !any(older, retirable)) {
      continue;
    }
    retire_set.insert(older);
    keepers.insert(newer);
  }
}

}  // namespace

// Recalls 7, outcomes 2 and salience 1 give 7 + 20 + 1000 = 1027; an absent salience adds nothing.
float merge_score(const MemoryRecord& r) {
  return static_cast<float>(r.recall_count) + 10.0F * static_cast<float>(r.outcome_count) +
         1000.0F * static_cast<float>(r.salience.value_or(0));
}

// Similarity joins transitively: if A meets B at 0.85 and B meets C at 0.83, all three form one
// cluster even when A and C only reach 0.70. Every pair is compared, so the cost grows with the
// square of the number of embeddings.
std::vector<std::vector<std::size_t>> similarity_clusters(const std::vector<std::vector<float>>& embeddings) {
  const std::size_t n = embeddings.size();
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (dot_product(embeddings[i], embeddings[j]) < kClusterSimilarity) continue;
      const std::size_t ri = consolidate::union_find_root(parent, i);
      const std::size_t rj = consolidate::union_find_root(parent, j);
      if (ri != rj) parent[ri] = rj;
    }
  }
  std::vector<std::vector<std::size_t>> groups(n);
  // Indices are added in ascending order, which gives each group its store order; the stable sort
  // below then keeps groups of equal size in their existing order.
  for (std::size_t i = 0; i < n; ++i) groups[consolidate::union_find_root(parent, i)].push_back(i);
  std::vector<std::vector<std::size_t>> clusters;
  for (auto& g : groups) {
    if (g.size() >= 2) clusters.push_back(std::move(g));
  }
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return clusters;
}

ConsolidationOutcome consolidate_brain(const MaintenanceContext& ctx, const stdfs::path& workspace) {
  ConsolidationOutcome out;
  // This records that a model is configured, not that a merge succeeded, and it also switches
  // plan_dedup off for the pass.
  out.smart_merged = ctx.model_configured();
  IdSet keepers;
  if (out.smart_merged) {
    std::vector<MemoryRecord> snapshot;
    for (MemoryRecord& r : memory::load_project_memories(workspace)) {
      if (merge_candidate(r)) snapshot.push_back(std::move(r));
    }
    const std::vector<MergePlan> plans = plan_model_merges(ctx, snapshot);
    if (!plans.empty()) apply_model_merges(ctx, workspace, snapshot, plans, out, keepers);
  }

  auto lock = BrainWriteLock::acquire(workspace, ctx.clock_or_system());
  // Model merges saved in the first stage stay in the returned outcome even when the second stage
  // can't start.
  if (!lock) return out;
  auto loaded = memory::load_memory_store(workspace);
  if (!loaded) return out;
  std::vector<MemoryRecord>& records = *loaded;
  // The report is built after the model merges were saved and while the lock is held. Without a
  // review service it is empty, so nothing below retires or archives.
  const ReviewCandidates report = ctx.review ? ctx.review->build_review_candidates(workspace) : ReviewCandidates{};
  IdSet retire_set;
  const std::uint64_t clusters_before = out.clusters;
  if (!out.smart_merged) plan_dedup(records, report, out, keepers, retire_set);
  plan_supersession(records, report, keepers, retire_set);
  if (!retire_set.empty()) {
    const std::string now = maintenance_timestamp(ctx.clock_or_system());
    for (MemoryRecord& r : records) {
      if (retire_set.contains(r.id)) retire(r, now);
    }
    if (!memory::save_memory_store(workspace, records, ctx.clock_or_system())) {
      // The deduped clusters were not saved.
      if (!out.smart_merged) out.clusters = clusters_before;
      return out;
    }
    out.retired += retire_set.size();
    out.changed_ids.insert(out.changed_ids.end(), retire_set.begin(), retire_set.end());
    ctx.refresh_edges(workspace);
  }
  if (ctx.skills) {
    for (const std::string& slug : report.unused_skills) {
      // A skill counts only if the call gave a result and that result is true.
      if (auto archived = ctx.skills->archive_skill(workspace, slug); archived && *archived) out.deprecated_skills += 1;
    }
  }
  return out;
}

}  // namespace vessarin::brain::maintenance
