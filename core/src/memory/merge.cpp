/*
 * Validates both ids and the text, rewrites the two records in memory within one loop, and writes
 * the store with a single save. A failed check therefore leaves the store as it was. The result
 * comes from the in-memory records, so changes made by the consolidation pass do not show in it.
 */
#include "memory/merge.hpp"

#include <algorithm>
#include <optional>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/store.hpp"
#include "util/text.hpp"

namespace vessarin::memory {

Result<MemoryRecord> merge_memories(const stdfs::path& workspace, std::string_view keeper_id,
                                    std::string_view loser_id, std::string_view merged_text,
                                    const MemoryOpsEnv& env) {
  const Clock& clock = env.clock_or_system();
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  const std::string_view text = text::trim(merged_text);
  if (text.empty()) return Error(ErrorKind::InvalidInput, "Merged text must not be empty.");
  if (keeper_id == loser_id) return Error(ErrorKind::InvalidInput, "Cannot merge a memory into itself.");
  auto records = load_memory_store(workspace);
  if (!records) return records.error();
  const auto find = [&](std::string_view id) {
    return std::find_if(records->begin(), records->end(), [&](const MemoryRecord& r) { return r.id == id; });
  };
  if (find(keeper_id) == records->end()) {
    return Error(ErrorKind::NotFound, "Keeper memory " + std::string(keeper_id) + " not found.");
  }
  const auto loser = find(loser_id);
  if (loser == records->end()) {
    return Error(ErrorKind::NotFound, "Loser memory " + std::string(loser_id) + " not found.");
  }
  const std::vector<std::string> loser_tags = loser->tags;
  const std::string now = now_rfc3339_millis(clock);
  // The loop edits every record that carries either id, while find looks only at the first one.
  for (MemoryRecord& r : *records) {
    if (r.id == keeper_id) {
      // The keeper now also holds the loser's content, so it must not be retired when its own
      // mission completes.
      if (r.mission_ownership) r.mission_ownership->retire_on_completion = false;
      std::vector<std::string> tags = r.tags;
      tags.insert(tags.end(), loser_tags.begin(), loser_tags.end());
      // Keeper tags [a, b] and loser tags [b, c] give [a, b, c].
      r.tags = normalize_tags(tags);
      r.text = std::string(text);
      r.summary = derive_summary(r.text);
      if (std::find(r.supersedes.begin(), r.supersedes.end(), loser_id) == r.supersedes.end()) {
        r.supersedes.emplace_back(loser_id);
      }
      r.updated_at = now;
    } else if (r.id == loser_id) {
      r.status = MemoryStatus::Archived;
      // restore_memory refuses to reactivate the loser for as long as this id names an active
      // record.
      r.superseded_by = std::string(keeper_id);
      r.updated_at = now;
    }
  }
  if (auto saved = save_memory_store(workspace, *records, clock); !saved) return saved.error();
  brain::consolidate_memories_quietly(env.maintenance, workspace);
  std::optional<MemoryRecord> keeper;
  if (const auto it = find(keeper_id); it != records->end()) keeper = *it;
  if (!keeper) return Error(ErrorKind::Other, "Keeper memory vanished during merge.");
  return *keeper;
}

}  // namespace vessarin::memory
