/*
 * Turns ranked memory hits into pairs of hit and stored record, and derives the flag words of a
 * record. Loading reads each available store into one RecallRecords; hydration then walks the hits
 * in rank order and looks each up by id in the list its origin selects. A caller with several hit
 * lists can load once and hydrate each against the same records.
 */
#include "brief/hydrate.hpp"

namespace vessarin::brief {

std::vector<std::string> memory_flag_words(const memory::MemoryRecord& record) {
  std::vector<std::string> out;
  if (record.uncertainty == memory::MemoryUncertainty::Uncertain) out.emplace_back("uncertain");
  if (record.uncertainty == memory::MemoryUncertainty::Contested) out.emplace_back("contested");
  // Contested with conflicts gives just "contested"; uncertain with conflicts gives "uncertain",
  // "conflict".
  if (!record.conflicts_with.empty() && record.uncertainty != memory::MemoryUncertainty::Contested) {
    out.emplace_back("conflict");
  }
  if (record.sensitivity == memory::MemorySensitivity::Sensitive) out.emplace_back("sensitive");
  return out;
}

// The pointer aims into this object's own vectors, so it dies with them. If an id occurs twice in
// a store, the first record wins.
const memory::MemoryRecord* RecallRecords::find(const std::string& id, memory::MemoryOrigin origin) const {
  const std::vector<memory::MemoryRecord>& store = origin == memory::MemoryOrigin::Global ? global
                                                   : origin == memory::MemoryOrigin::Team ? team
                                                                                          : project;
  for (const memory::MemoryRecord& record : store) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

RecallRecords load_recall_records(const brain::index::RecallSources& sources, const stdfs::path& workspace) {
  RecallRecords out;
  const brain::index::RecallBackend* reads = sources.backend.get();
  // Without a backend all three lists stay empty, so every hit is later dropped.
  if (reads == nullptr) return out;
  out.project = reads->memories(workspace);
  if (sources.global_brain) out.global = reads->memories(*sources.global_brain);
  if (auto folder = reads->team_folder(workspace)) out.team = reads->team_memories(*folder);
  return out;
}

std::vector<HydratedHit> hydrate_recall_hits(const RecallRecords& records,
                                             const std::vector<brain::index::RecallHit>& hits,
                                             std::optional<std::size_t> limit) {
  std::vector<HydratedHit> out;
  for (const brain::index::RecallHit& hit : hits) {
    // The limit counts joined hits, not hits examined: with limit 2, an artifact, a deleted
    // memory, A, B, C gives A and B.
    if (limit && out.size() >= *limit) break;
    if (hit.is_artifact) continue;
    const memory::MemoryRecord* record =
        records.find(hit.id, hit.origin.value_or(memory::MemoryOrigin::Project));
    if (record == nullptr) continue;
    // Hit and record are both copied, so the result may outlive `records`, which the overload
    // below passes as a temporary.
    out.push_back(HydratedHit{hit, *record});
  }
  return out;
}

std::vector<HydratedHit> hydrate_recall_hits(const brain::index::RecallSources& sources, const stdfs::path& workspace,
                                             const std::vector<brain::index::RecallHit>& hits,
                                             std::optional<std::size_t> limit) {
  return hydrate_recall_hits(load_recall_records(sources, workspace), hits, limit);
}

}  // namespace vessarin::brief
