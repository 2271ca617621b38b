/*
 * Reverses the memory changes of one succeeded job and marks it undone, all under one hold of the
 * brain write lock. The job's reversible ids select records, restore_record puts each back by the
 * rule for the job's kind, and the memory store is saved before the queue.
 */
#include "brain/scheduler/undo_job.hpp"

#include <nlohmann/json.hpp>

#include <set>

#include "brain/base/write_lock.hpp"
#include "brain/scheduler/maintenance_queue.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "util/time.hpp"

namespace vessarin::brain::scheduler {
namespace {

using memory::MemoryRecord;
using memory::MemoryStatus;

// Wording for the operator's summary, separate from to_text: an autoTidy job reads "tidy" here.
std::string_view undo_label(MaintenanceJobKind kind) {
  switch (kind) {
    case MaintenanceJobKind::AutoTidy:
      return "tidy";
    case MaintenanceJobKind::Distill:
      return "distill";
    case MaintenanceJobKind::Consolidate:
      return "consolidate";
  }
  return "maintenance";
}

// Takes the text kept under `key` back as the record's text; false when the
// record has no such text.
bool restore_text(MemoryRecord& r, const char* key) {
  const auto kept = r.extra.find(key);
  if (kept == r.extra.end() || !kept->second.is_string()) return false;
  r.text = kept->second.get<std::string>();
  r.summary = memory::derive_summary(r.text);
  // Dropping the key once its text is taken back means a second call finds nothing to restore.
  r.extra.erase(kept);
  return true;
}

// Compares against updated_at as the retirement left it, so it must run before the caller stamps
// the record with the undo's time.
void reactivate(MemoryRecord& r) {
  // The retirement stamped invalidatedAt with its own time only when it was
  // unset; a stamp from before the job is kept.
  if (r.invalidated_at && *r.invalidated_at == r.updated_at) r.invalidated_at.reset();
  r.status = MemoryStatus::Active;
}

// Goes by the record's present state and returns true only if it changed something. A tidied
// record that is no longer archived, for example, is left alone and not counted.
bool restore_record(MemoryRecord& r, MaintenanceJobKind kind) {
  switch (kind) {
    case MaintenanceJobKind::AutoTidy:
      if (r.status != MemoryStatus::Archived) return false;
      r.status = MemoryStatus::Active;
      return true;
    case MaintenanceJobKind::Distill: {
      if (!restore_text(r, "originalEpisodeText")) return false;
      r.extra.erase("distilled");
      return true;
    }
    // The two checks are independent, since a job's ids can name keepers, which hold the earlier
    // text, as well as retired records.
    case MaintenanceJobKind::Consolidate: {
      bool changed = false;
      if (restore_text(r, "preMergeText")) {
        r.extra.erase("consolidatedFrom");
        changed = true;
      }
      if (r.status == MemoryStatus::Superseded) {
        reactivate(r);
        r.extra.erase("consolidatedInto");
        changed = true;
      }
      return changed;
    }
  }
  return false;
}

}  // namespace

Result<std::string> undo_maintenance_job(const std::filesystem::path& workspace, std::string_view job_id,
                                         const Clock& clock, const MaintenanceServices* services) {
  auto lock = BrainWriteLock::acquire(workspace, clock);
  if (!lock) return std::move(lock).error();
  MaintenanceQueue queue = MaintenanceQueue::load_for_update(workspace, clock);
  MaintenanceJob* job = queue.find(job_id);
  const std::string quoted = "\"" + std::string(job_id) + "\"";
  if (job == nullptr) return Error(ErrorKind::NotFound, "No maintenance job " + quoted + " is recorded.");
  if (job->undone) return Error(ErrorKind::InvalidInput, "Maintenance job " + quoted + " was already undone.");
  if (job->status != MaintenanceJobStatus::Succeeded) {
    return Error(ErrorKind::InvalidInput, "Maintenance job " + quoted + " is " + std::string(to_text(job->status)) +
                                              "; only a succeeded job can be undone.");
  }
  const std::string now = queue_time(clock.now_ms());
  std::size_t restored = 0;
  if (!job->reversible_ids.empty()) {
    auto records = memory::load_memory_store(workspace);
    if (!records) return std::move(records).error();
    // A set, so a repeated id has no effect; an id with no record left in the store is passed
    // over.
    const std::set<std::string, std::less<>> ids(job->reversible_ids.begin(), job->reversible_ids.end());
    for (MemoryRecord& r : *records) {
      if (!ids.contains(r.id) || !restore_record(r, job->kind)) continue;
      r.updated_at = now;
      ++restored;
    }
    if (restored > 0) {
      // Saved before the job is marked: if this fails, the queue file still shows the job as
      // succeeded and the undo can be tried again.
      if (Status st = memory::save_memory_store(workspace, *records, clock); !st) return std::move(st).error();
      consolidate_memories_quietly(services, workspace);
    }
  }
  // Reached even when nothing was restored; the summary then reads, for a tidy, "Undid tidy (0
  // restored)." and the job cannot be undone again.
  job->undone = true;
  // The new time also moves the job to the recent end of the prune order.
  job->updated_at = now;
  job->summary = "Undid " + std::string(undo_label(job->kind)) + " (" + std::to_string(restored) + " restored).";
  std::string summary = *job->summary;
  if (Status st = MaintenanceQueue::save(workspace, queue, clock); !st) return std::move(st).error();
  return summary;
}

}  // namespace vessarin::brain::scheduler
