/*
 * Changes the status of one stored memory to superseded, archived or active again. The three
 * public functions each pass a lambda to edit_record, which holds the workspace's write lock
 * across load, change and save, so another holder of that lock can't write in between. The
 * lambda's return value says whether to save; edit_record's own says only whether the id was
 * found.
 */
#include "memory/edits.hpp"

#include <algorithm>
#include <functional>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/write_lock.hpp"
#include "util/text.hpp"

namespace vessarin::memory {

namespace edits_detail {

// The common frame: lock, load, find, change, save, consolidate. `change`
// returns whether the record changed (false: nothing is saved).
Result<bool> edit_record(const stdfs::path& workspace, std::string_view id, const MemoryOpsEnv& env,
                         const std::function<bool(MemoryRecord&, std::vector<MemoryRecord>&)>& change) {
  const Clock& clock = env.clock_or_system();
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  auto records = load_memory_store(workspace);
  if (!records) return records.error();
  const std::string_view wanted = text::trim(id);
  const auto it =
      std::find_if(records->begin(), records->end(), [&](const MemoryRecord& r) { return r.id == wanted; });
  if (it == records->end()) return false;
  // True means found, not changed. restore_memory relies on this to tell a conflict, where nothing
  // is saved, from an unknown id.
  if (!change(*it, *records)) return true;
  if (auto saved = save_memory_store(workspace, *records, clock); !saved) return saved.error();
  // Runs only after a successful save and still inside the lock's scope. No result is read from
  // it, so the edit is reported as done.
  brain::consolidate_memories_quietly(env.maintenance, workspace);
  return true;
}

}  // namespace edits_detail

Result<bool> supersede_memory(const stdfs::path& workspace, std::string_view id, const MemoryOpsEnv& env) {
  const std::string now = now_rfc3339_millis(env.clock_or_system());
  return edits_detail::edit_record(workspace, id, env, [&](MemoryRecord& r, std::vector<MemoryRecord>&) {
    r.status = MemoryStatus::Superseded;
    r.updated_at = now;
    // The first invalidation time is kept; superseding a record again moves only updated_at.
    if (!r.invalidated_at) r.invalidated_at = now;
    return true;
  });
}

Result<bool> archive_memory(const stdfs::path& workspace, std::string_view id, const MemoryOpsEnv& env) {
  const std::string now = now_rfc3339_millis(env.clock_or_system());
  return edits_detail::edit_record(workspace, id, env, [&](MemoryRecord& r, std::vector<MemoryRecord>&) {
    r.status = MemoryStatus::Archived;
    r.updated_at = now;
    return true;
  });
}

Result<RestoreOutcome> restore_memory(const stdfs::path& workspace, std::string_view id, const MemoryOpsEnv& env) {
  const std::string now = now_rfc3339_millis(env.clock_or_system());
  RestoreOutcome outcome;
  outcome.id = std::string(text::trim(id));
  auto found = edits_detail::edit_record(workspace, id, env, [&](MemoryRecord& r, std::vector<MemoryRecord>& all) {
    // Nothing to undo, so the record is returned as it is without a save. An active record that
    // still carries invalidated_at goes on to be cleared below.
    if (r.status == MemoryStatus::Active && !r.invalidated_at) {
      outcome.kind = RestoreOutcome::Kind::Restored;
      outcome.record = r;
      return false;
    }
    if (r.superseded_by) {
      const std::string& by = *r.superseded_by;
      // Only an active correction blocks the restore. If A was superseded by B and B is now
      // archived or gone from the store, A may come back.
      const bool active = std::any_of(all.begin(), all.end(), [&](const MemoryRecord& other) {
        return other.id == by && other.status == MemoryStatus::Active;
      });
      if (active) {
        // Restoring now would fork authored data: two active versions.
        outcome.kind = RestoreOutcome::Kind::Conflict;
        outcome.active_correction = by;
        return false;
      }
    }
    r.status = MemoryStatus::Active;
    r.invalidated_at.reset();
    r.superseded_by.reset();
    if (r.mission_ownership) r.mission_ownership->retire_on_completion = false;
    r.updated_at = now;
    outcome.kind = RestoreOutcome::Kind::Restored;
    outcome.record = r;
    return true;
  });
  // The lambda fills outcome before the save, so when the save fails the error is returned and
  // that outcome is discarded.
  if (!found) return found.error();
  if (!*found) outcome.kind = RestoreOutcome::Kind::NotFound;
  return outcome;
}

}  // namespace vessarin::memory
