/*
 * Records that memories and artifacts were used, and also finds and renders memories for a query.
 * The recording functions are independent of each other: they raise recall counters, report to the
 * activity feed, strengthen graph edges or count artifact use. Those that change stored data load,
 * modify and save under the brain write lock, so parallel updates are not lost. They return
 * nothing and drop the signal when a lock or a load fails, so a recall itself is not disturbed.
 */
#include "agent/vessarin/recall_signals.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/index/recall_service.hpp"
#include "memory/ops.hpp"
#include "recall/artifacts.hpp"
#include "relaunch/mission_board.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {

namespace {

// Project leaves the switch and shares the final return. Leaving out a default case lets the
// compiler warn when an origin is added but not mapped.
std::uint8_t signal_origin_byte(memory::MemoryOrigin origin) {
  switch (origin) {
    case memory::MemoryOrigin::Global: return kOriginGlobal;
    case memory::MemoryOrigin::Team: return kOriginTeam;
    case memory::MemoryOrigin::Project: break;
  }
  return kOriginProject;
}

// Stays at 4294967295 once reached, where a plain increment would wrap to 0 and make a heavily
// used record look unused.
void raise_saturating(std::uint32_t& count) {
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

// An entry's related ids that can carry a link or an edge: trimmed, not
// empty, not the entry's own id.
std::vector<std::string> usable_related(const UsedMemory& entry, std::string_view own_id) {
  std::vector<std::string> out;
  for (const std::string& raw : entry.related) {
    const std::string_view related = text::trim(raw);
    if (related.empty() || related == own_id) continue;
    out.emplace_back(related);
  }
  return out;
}

}  // namespace

const Clock& RecallSignalServices::clock_ref() const { return clock != nullptr ? *clock : system_clock(); }

void stamp_recall(const stdfs::path& root, const std::vector<std::string>& ids, const Clock& clock) {
  // Most recalls touch one brain only: the other takes no lock.
  if (ids.empty()) return;
  auto lock = brain::BrainWriteLock::acquire(root, clock);
  if (!lock) return;
  auto records = memory::load_memory_store(root);
  if (!records) return;
  // Collecting the ids in a set makes a repeated id count once per call: a, a, b raises a and b by
  // one each.
  const std::set<std::string> wanted(ids.begin(), ids.end());
  const std::string now = memory::now_rfc3339_millis(clock);
  bool changed = false;
  for (memory::MemoryRecord& record : *records) {
    // Ids that are unknown or belong to a record that is not active are passed over silently, and
    // if none remain the store is not rewritten.
    if (record.status != memory::MemoryStatus::Active || !wanted.contains(record.id)) continue;
    raise_saturating(record.recall_count);
    record.last_recalled_at = now;
    changed = true;
  }
  if (changed) (void)memory::save_memory_store(root, *records, clock);
}

void stamp_recalled_memories(const RecallSignalServices& services, const stdfs::path& workspace,
                             const std::vector<UsedMemory>& entries) {
  std::vector<std::string> project;
  std::vector<std::string> global;
  // Entries of the Team origin land in neither list, so their counters are not touched here.
  for (const UsedMemory& entry : entries) {
    if (entry.origin == memory::MemoryOrigin::Project) project.push_back(entry.id);
    if (entry.origin == memory::MemoryOrigin::Global) global.push_back(entry.id);
  }
  const Clock& clock = services.clock_ref();
  // Each call takes and releases its own lock before the next begins, so the two brains are never
  // locked at the same time by this function.
  stamp_recall(workspace, project, clock);
  if (services.global_brain) stamp_recall(*services.global_brain, global, clock);
}

void note_memory_use_activity(const RecallSignalServices& services, const stdfs::path& workspace,
                              const std::vector<UsedMemory>& entries, std::string_view session_id) {
  // Checking the feed first avoids a board lookup whose result nobody would receive.
  if (entries.empty() || services.feed == nullptr) return;
  std::optional<std::string> mission;
  if (services.board != nullptr) mission = services.board->find_claimed_mission(workspace, session_id);
  record_brain_activity(services.feed, workspace, ActivityKind::Recall, entries, session_id, mission);
}

void record_prompt_activity(const RecallSignalServices& services, const stdfs::path& workspace,
                            std::string_view session_id, const std::vector<UsedMemory>& entries) {
  if (entries.empty() || services.feed == nullptr) return;
  std::optional<std::string> mission;
  // An empty session id is not looked up; the event is then recorded without a mission.
  if (services.board != nullptr && !session_id.empty()) mission = services.board->find_claimed_mission(workspace, session_id);
  record_brain_activity(services.feed, workspace, ActivityKind::PromptPlacement, entries, session_id, mission);
}

// Works in two passes: all nodes are gathered before any link is made, because an entry may relate
// to one that comes later in the list.
void record_brain_activity(BrainActivityFeed* feed, const stdfs::path& workspace, ActivityKind kind,
                           const std::vector<UsedMemory>& entries, std::string_view session_id,
                           const std::optional<std::string>& mission_id) {
  if (feed == nullptr) return;
  std::vector<ActivityNode> nodes;
  // The returned pointer leads into the vector and is invalid after the next push_back, so it must
  // be used at once.
  auto node_of = [&nodes](std::string_view id) -> ActivityNode* {
    for (ActivityNode& node : nodes) {
      if (node.id == id) return &node;
    }
    return nullptr;
  };
  for (const UsedMemory& entry : entries) {
    const std::string_view id = text::trim(entry.id);
    if (id.empty()) continue;
    const std::uint8_t origin = signal_origin_byte(entry.origin);
    if (ActivityNode* node = node_of(id)) {
      // The same id seen in two brains becomes one node: m1 from Project and then from Global is
      // marked mixed, and further entries for m1 leave it so.
      if (node->origin != origin) node->origin = kOriginMixed;
      continue;
    }
    nodes.push_back(ActivityNode{std::string(id), origin});
  }
  std::vector<std::pair<ActivityNode, ActivityNode>> links;
  for (const UsedMemory& entry : entries) {
    const std::string_view id = text::trim(entry.id);
    if (id.empty()) continue;
    const ActivityNode from{std::string(id), signal_origin_byte(entry.origin)};
    for (const std::string& related : usable_related(entry, id)) {
      const ActivityNode* to = node_of(related);
      // Related ids that are not among the used entries get no link. A mixed target is skipped
      // too, since its origin no longer points to one brain.
      if (to == nullptr || to->origin == kOriginMixed) continue;
      std::pair<ActivityNode, ActivityNode> link{from, *to};
      // Duplicates are dropped by direction: a to b and b to a are two different links.
      if (std::find(links.begin(), links.end(), link) == links.end()) links.push_back(std::move(link));
    }
  }
  (void)feed->record_event(workspace, kind, nodes, links, session_id, mission_id);
}

// Strengthens two kinds of connection: between ids recalled together, and between an entry and the
// ids it names as related. A related id need not be among the entries, unlike in the activity
// links.
void reinforce_recall_edges(const RecallSignalServices& services, const stdfs::path& workspace,
                            const std::vector<std::string>& ids, const std::vector<UsedMemory>& entries) {
  std::vector<std::pair<std::string, std::string>> related_links;  // (related id, entry id)
  for (const UsedMemory& entry : entries) {
    const std::string_view id = text::trim(entry.id);
    if (id.empty()) continue;
    for (std::string& related : usable_related(entry, id)) related_links.emplace_back(std::move(related), std::string(id));
  }
  // A single id forms no pair, so without related links there is nothing to do and the lock is not
  // taken.
  if (ids.size() < 2 && related_links.empty()) return;
  brain::MemoryGraph* graph = services.maintenance != nullptr ? services.maintenance->graph.get() : nullptr;
  if (graph == nullptr) return;  // no memory graph to strengthen
  const Clock& clock = services.clock_ref();
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return;
  const std::string now = memory::now_rfc3339_millis(clock);
  std::vector<brain::Edge> edges = graph->load_edges(workspace);
  bool reinforced = false;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Starting at i + 1 visits each pair of positions once and never pairs a position with itself:
    // 4 ids give 6 calls of 0.1.
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      graph->reinforce_edge(edges, ids[i], ids[j], brain::EdgeRelation::RelatedTo, 0.1F, now);
      reinforced = true;
    }
  }
  for (const auto& [related, id] : related_links) {
    // A stated relation weighs more than being recalled together. A pair that is both gets both
    // calls, 0.1 and 0.15.
    graph->reinforce_edge(edges, related, id, brain::EdgeRelation::RelatedTo, 0.15F, now);
    reinforced = true;
  }
  if (reinforced) (void)graph->save_edges(workspace, edges);
}

void bump_artifact_usage(const stdfs::path& workspace, const std::vector<std::string>& artifact_ids,
                         const Clock& clock) {
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock || artifact_ids.empty()) return;
  std::vector<recall::Artifact> artifacts = recall::load_artifacts(workspace);
  const std::set<std::string> wanted(artifact_ids.begin(), artifact_ids.end());
  bool changed = false;
  for (recall::Artifact& artifact : artifacts) {
    // Repeated ids count once and unknown ones are ignored; the file is saved just when a counter
    // was visited.
    if (!wanted.contains(artifact.id)) continue;
    raise_saturating(artifact.usage_count);
    changed = true;
  }
  if (changed) (void)recall::save_artifacts(workspace, artifacts, clock);
}

std::vector<std::string> render_recall_lines(const std::vector<brief::HydratedHit>& hits) {
  std::vector<std::string> out;
  out.reserve(hits.size());
  for (const brief::HydratedHit& h : hits) {
    const memory::MemoryRecord& r = h.record;
    std::string line = "- [";
    line += memory::to_text(r.kind);
    line += "] ";
    line += r.text;
    if (!r.tags.empty()) {
      line += "  (tags: ";
      for (std::size_t i = 0; i < r.tags.size(); ++i) {
        if (i > 0) line += ", ";
        line += r.tags[i];
      }
      line += ")";
    }
    // The counters appear once they say something: recalled once and never helpful adds nothing,
    // while 3 recalls and 1 success add "(recalled 3x, helped 1x)".
    if (r.outcome_count > 0 || r.recall_count > 1) {
      line += "  (recalled " + std::to_string(r.recall_count) + "x, helped " + std::to_string(r.outcome_count) + "x)";
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Runs the query in stages: fetch the workspace's index, score it, rank the hits, then load their
// records. Ranking must use the same index that was scored. A limit of 0 returns before the index
// is fetched, and failed scoring gives an empty list, which callers cannot tell from no match.
std::vector<brief::HydratedHit> recall_memories_for_query(brain::index::RecallService& recall,
                                                          const stdfs::path& workspace, std::string_view query,
                                                          std::size_t limit) {
  if (limit == 0) return {};
  brain::index::SharedRecallIndex index = recall.indexes().get(workspace);
  auto scores = brain::index::score_recall_query(*index, query, recall.runtime());
  if (!scores) return {};
  const auto hits = brain::index::rank_recall_hits(*index, *scores, query, false, limit);
  return brief::hydrate_recall_hits(recall.sources(), workspace, hits, limit);
}

}  // namespace vessarin::agent::vessarin
