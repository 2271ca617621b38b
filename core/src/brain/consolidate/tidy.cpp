/*
 * Carries out the upkeep that changes a brain: archiving stale memories, turning episode facts
 * into events, dropping edges whose weight has decayed, and recording when this was last done.
 * tidy_due reads the state file that run_tidy_pass writes at its end, and both count memories by
 * the same rule, so the recorded number can be compared with the next count. run_tidy_pass saves
 * the memories before it refreshes the edges and writes the state last. refresh_brain_health
 * rebuilds and evaporates edges but merely counts what could be merged, pruned or promoted.
 */
#include "brain/consolidate/tidy.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "brain/base/edge_store.hpp"
#include "brain/base/embedding.hpp"
#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/consolidate/inferred_edges.hpp"
#include "brain/consolidate/review_report.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "recall/artifacts.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/json_strict.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {

namespace {


bool tidy_has_tag(const memory::MemoryRecord& r, std::string_view tag) {
  return std::find(r.tags.begin(), r.tags.end(), tag) != r.tags.end();
}

bool tidy_is_chat_event(const memory::MemoryRecord& r) {
  return r.kind == memory::MemoryKind::Event && tidy_has_tag(r, "session") && tidy_has_tag(r, "chat");
}

// Records under this rule are archived after 14 days without use, with no staleness score
// involved; the others need 30 days and a high enough score.
bool tidy_short_rule(const memory::MemoryRecord& r) { return memory::memory_is_episode(r) || tidy_is_chat_event(r); }

std::size_t tidy_count(const std::vector<memory::MemoryRecord>& records) {
  return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), is_counted_memory));
}

}  // namespace

// Events count only when the short rule covers them. Mission-owned records are left out, so they
// neither bring a tidy pass closer nor get archived by one.
bool is_counted_memory(const memory::MemoryRecord& r) {
  if (r.status != memory::MemoryStatus::Active || r.mission_ownership.has_value()) return false;
  return r.kind != memory::MemoryKind::Event || tidy_short_rule(r);
}

std::filesystem::path maintenance_state_path(const std::filesystem::path& workspace) {
  return brain_dir(workspace) / "maintenance-state.json";
}

Result<MaintenanceState> parse_maintenance_state(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc) return doc.error();
  // The callback receives a field's position in this array, so lastTidiedAt has to stay first.
  static constexpr std::array<json::FieldSpec, 2> kFields{{{"lastTidiedAt", false}, {"activeAtLastTidy", true}}};
  MaintenanceState state;
  auto st = doc->read_record(doc->root(), "struct MaintenanceState", kFields,
                             [&](std::size_t field, const json::SourceValue& v) -> Status {
                               if (field == 0) {
                                 auto t = doc->text(v);
                                 if (!t) return t.error();
                                 state.last_tidied_at = std::move(*t);
                                 return {};
                               }
                               // A count such as -1 or 2.5 is refused as a wrong type instead of
                               // being converted.
                               if (v.kind != json::SourceValue::Kind::Number || !v.scalar.is_number_unsigned()) {
                                 return doc->invalid_type(v, "u64");
                               }
                               state.active_at_last_tidy = v.scalar.get<std::uint64_t>();
                               return {};
                             });
  if (!st) return st.error();
  return state;
}

// A missing date is left out of the object, and tidy_due takes a state without one as due.
std::string maintenance_state_text(const MaintenanceState& state) {
  Json root = Json::object();
  if (state.last_tidied_at) root["lastTidiedAt"] = *state.last_tidied_at;
  root["activeAtLastTidy"] = state.active_at_last_tidy;
  std::string text = root.dump(2);
  text += '\n';
  return text;
}

// A pin, a single recall or a single outcome protects a memory. At 30 days an ordinary memory
// scores about 0.53 when linked and tagged and is kept; without links it reaches about 0.68 and is
// listed.
std::vector<std::string> stale_memory_ids(const std::vector<memory::MemoryRecord>& candidates,
                                          const std::set<std::string, std::less<>>& endpoints, std::int64_t now_ms) {
  std::vector<std::string> ids;
  for (const memory::MemoryRecord& r : candidates) {
    if (r.salience.has_value() && *r.salience > 0) continue;
    if (r.recall_count != 0 || r.outcome_count != 0) continue;
    const auto updated = timefmt::parse_rfc3339(r.updated_at);
    // Without a readable date the age is unknown, so the record is kept.
    if (!updated) continue;
    // Whole days are counted, so an episode of 13 days and 23 hours is still kept. A future date
    // counts as 0.
    const std::int64_t days = std::max<std::int64_t>(0, (now_ms - *updated) / 1000 / 86400);
    if (tidy_short_rule(r)) {
      if (days >= 14) ids.push_back(r.id);
    } else if (days >= 30 && memory_staleness(r, endpoints, now_ms) >= kPruneStalenessMin) {
      ids.push_back(r.id);
    }
  }
  return ids;
}

// The checks run in order: no counted memories means not due, even without a state file; a missing
// or unreadable state means due; then growth by 25 or more, then seven days. After a pass that
// left 40 memories, the 65th makes it due.
bool tidy_due(const std::filesystem::path& workspace, const Clock& clock) {
  const std::size_t count = tidy_count(memory::load_project_memories(workspace));
  if (count == 0) return false;
  auto text = fs::read_file(maintenance_state_path(workspace));
  if (!text) return true;
  auto state = parse_maintenance_state(*text);
  if (!state || !state->last_tidied_at) return true;
  // The sum is capped because it could wrap: a stored count 10 below the maximum plus 25 would
  // give 14 and make the pass due far too early.
  const std::uint64_t limit = state->active_at_last_tidy > std::numeric_limits<std::uint64_t>::max() - 25
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : state->active_at_last_tidy + 25;
  if (count >= limit) return true;
  const auto last = timefmt::parse_rfc3339(*state->last_tidied_at);
  // An unreadable date switches off the time check, so growth in the count is what can still make
  // a pass due.
  if (!last) return false;
  return static_cast<double>(clock.now_ms() - *last) / 1000.0 / 86400.0 >= 7.0;
}

// The lock covers load, filter and save, so another holder cannot change the edges in between.
// run_tidy_pass calls this while it holds the lock itself, so its cleanup depends on a nested
// acquire succeeding. The file is rewritten only when an edge was removed.
Result<std::uint64_t> evaporate_dead_edges(const std::filesystem::path& workspace, const Clock& clock,
                                           const NoticeSink& notices) {
  auto lock = BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  std::vector<Edge> edges = load_edges(workspace, clock);
  const std::string now = timefmt::rfc3339_ms(clock.now_ms());
  const std::size_t before = edges.size();
  std::erase_if(edges, [&](const Edge& e) { return decayed_weight(e, now) < kEdgeEvaporationMin; });
  const std::uint64_t removed = before - edges.size();
  if (removed != 0) {
    if (auto st = save_edges(workspace, edges, clock, notices); !st) return st.error();
  }
  return removed;
}

Result<TidyReport> run_tidy_pass(const std::filesystem::path& workspace, const Clock& clock,
                                 const NoticeSink& notices) {
  auto lock = BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  auto store = memory::load_memory_store(workspace);
  // A store that fails to load ends the pass here, before anything is saved over it.
  if (!store) return store.error();
  std::vector<memory::MemoryRecord> records = std::move(*store);
  std::vector<memory::MemoryRecord> candidates;
  for (const memory::MemoryRecord& r : records) {
    if (is_counted_memory(r)) candidates.push_back(r);
  }
  const auto endpoints = edge_endpoints(load_edges(workspace, clock));
  const std::vector<std::string> stale = stale_memory_ids(candidates, endpoints, clock.now_ms());
  const std::set<std::string, std::less<>> stale_set(stale.begin(), stale.end());
  const std::string now = timefmt::rfc3339_ms(clock.now_ms());
  TidyReport report;
  bool changed = false;
  // Archiving sets updated_at to now, while a fact turned into an event keeps its old date and so
  // goes on ageing from there. The loop covers all active records, so mission-owned episode facts
  // are converted too, although they cannot be archived here.
  for (memory::MemoryRecord& r : records) {
    if (r.status != memory::MemoryStatus::Active) continue;
    if (stale_set.contains(r.id)) {
      r.status = memory::MemoryStatus::Archived;
      r.updated_at = now;
      report.archived.push_back(r.id);
      changed = true;
    } else if (r.kind == memory::MemoryKind::Fact && memory::memory_is_episode(r)) {
      r.kind = memory::MemoryKind::Event;
      changed = true;
    }
  }
  // The edge rebuild gets the workspace and not these records, so the save has to come first. A
  // failed save ends the pass; later failures become notes, because the archived memories are
  // already on disk.
  if (changed) {
    if (auto st = memory::save_memory_store(workspace, records, clock); !st) return st.error();
    if (auto rebuilt = rebuild_inferred_edges(workspace, clock, notices); !rebuilt) {
      report.notes.push_back("derived-edge refresh failed: " + rebuilt.error().message);
    }
  }
  if (auto gone = evaporate_dead_edges(workspace, clock, notices)) {
    report.evaporated = *gone;
  } else {
    report.notes.push_back("dead-edge cleanup failed: " + gone.error().message);
  }
  // Counted after archiving: with 30 counted memories and 6 archived the baseline is 24, and
  // growth makes the next pass due at 49.
  report.active_count = tidy_count(records);
  const MaintenanceState state{.last_tidied_at = timefmt::rfc3339_ms(clock.now_ms()),
                               .active_at_last_tidy = report.active_count};
  Status written = ensure_brain_layout(workspace, clock);
  if (written) written = fs::write_file_atomic(maintenance_state_path(workspace), maintenance_state_text(state));
  // If the state cannot be written, the pass still reports its work, and tidy_due goes on judging
  // by the earlier state.
  if (!written) report.notes.push_back("maintenance cadence was not advanced: " + written.error().message);
  return report;
}

MemoryCleanupCounts refresh_brain_health(const std::filesystem::path& workspace, const Clock& clock,
                                         const NoticeSink& notices) {
  MemoryCleanupCounts counts;
  const auto kept_of = [](const std::vector<memory::MemoryRecord>& records) {
    std::vector<memory::MemoryRecord> kept;
    for (const memory::MemoryRecord& r : records) {
      if (r.status == memory::MemoryStatus::Active && r.kind != memory::MemoryKind::Event) kept.push_back(r);
    }
    return kept;
  };
  // This selection keeps episodes and mission-owned memories that is_review_candidate refuses, so
  // the prune count can be higher than the report's archive list.
  const std::vector<memory::MemoryRecord> kept = kept_of(memory::load_project_memories(workspace));
  counts.derived = consolidate_memories_quietly(workspace, clock, notices);
  std::vector<std::vector<float>> embeddings;
  embeddings.reserve(kept.size());
  for (const memory::MemoryRecord& r : kept) embeddings.push_back(hashed_text_embedding(r.text));
  // Pairs are counted, not clusters: three memories that all match each other give 3.
  for (const auto& [i, j] : near_duplicate_candidates(embeddings)) {
    if (dot_product(embeddings[i], embeddings[j]) >= kNearDuplicateMin) ++counts.duplicate_pairs;
  }
  // Read after the consolidation, so that staleness and isolation are judged on the refreshed
  // edges. Edges evaporated at the end are still included here.
  const auto endpoints = edge_endpoints(load_edges(workspace, clock));
  const std::int64_t now_ms = clock.now_ms();
  for (const memory::MemoryRecord& r : kept) {
    const bool pinned = r.salience.has_value() && *r.salience > 0;
    if (!pinned && memory_staleness(r, endpoints, now_ms) >= kPruneStalenessMin) ++counts.prune;
    if (r.outcome_count > 2) ++counts.promote;
  }
  for (const memory::MemoryRecord& r : kept_of(memory::load_project_memories(workspace))) {
    if (!endpoints.contains(r.id)) ++counts.isolated;
  }
  for (const recall::Artifact& a : recall::load_artifacts(workspace)) {
    if (!endpoints.contains(a.id)) ++counts.isolated;
  }
  // A failure here is not reported; the count just keeps its default.
  if (auto gone = evaporate_dead_edges(workspace, clock, notices)) counts.edges_evaporated = *gone;
  return counts;
}

}  // namespace vessarin::brain::consolidate
