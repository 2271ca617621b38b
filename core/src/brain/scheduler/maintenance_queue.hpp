// Background brain maintenance, one workspace at a time.
//
// What the area holds (core/ARCHITECTURE.md points here):
// the job queue of .vessarin/brain/maintenance-jobs.json (`maintenance_queue.hpp`: `MaintenanceJob`,
// `MaintenanceQueue` with its strict reader and pretty writer, `roll_cost_window`, `enqueue`, `prune_finished`);
// the pass that queues due work, starts at most one job within the hourly budget and records its outcome, one
// pass per project at a time (`maintenance_pass.hpp`: `run_maintenance_pass`, `MaintenancePassResult`); and the
// operator's undo of a finished job (`undo_job.hpp`: `undo_maintenance_job`). `vessarin-agent maintain` runs both.
//
// This header: the queue. It is the record of which jobs were asked for, how
// each went, what each changed (so it can be undone) and how much of the
// hour's model-assisted budget is spent. Writers hold the brain write lock
// from load to save; the operations below change the queue in memory only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::scheduler {

namespace stdfs = std::filesystem;

enum class MaintenanceJobKind : std::uint8_t { AutoTidy, Distill, Consolidate };
enum class MaintenanceJobStatus : std::uint8_t { Pending, Running, Succeeded, Failed, BackedOff };

// "autoTidy", "distill", "consolidate"; "pending", "running", "succeeded",
// "failed", "backedOff".
std::string_view to_text(MaintenanceJobKind kind);
std::string_view to_text(MaintenanceJobStatus status);
std::optional<MaintenanceJobKind> parse_job_kind(std::string_view text);
std::optional<MaintenanceJobStatus> parse_job_status(std::string_view text);

// Pending, running or backed off.
bool is_open(MaintenanceJobStatus status);

struct MaintenanceJob {
  std::string id;  // "mnt_" and a version-4 UUID
  MaintenanceJobKind kind = MaintenanceJobKind::AutoTidy;
  std::string fingerprint;  // the work the job stands for; at most one open job per fingerprint
  std::string created_at;
  std::string updated_at;  // the prune order key
  MaintenanceJobStatus status = MaintenanceJobStatus::Pending;
  std::uint32_t attempts = 0;  // saturating
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> error;    // the last failure, or a successful run's warning
  std::optional<std::string> summary;  // the operator's outcome text of the last run or undo
  std::vector<std::string> reversible_ids;
  bool undone = false;
  std::uint32_t cost_units = 0;
  bool operator==(const MaintenanceJob&) const = default;
};

inline constexpr std::size_t kKeptFinishedJobs = 12;
inline constexpr std::int64_t kCostWindowSeconds = 3600;

struct EnqueueOutcome {
  std::string id;
  bool is_new = false;
};

struct MaintenanceQueue {
  std::vector<MaintenanceJob> jobs;  // in the order they were enqueued
  std::optional<std::string> cost_window_start;
  std::uint32_t cost_used = 0;
  bool operator==(const MaintenanceQueue&) const = default;

  // The queue of the workspace's file; empty for a missing, unreadable or
  // invalid file. Reads only: for those who display or decide.
  static MaintenanceQueue load(const stdfs::path& workspace);
  // The same for a writer that holds the brain write lock: a file that does
  // not parse by the rules is moved aside first ("<name>.corrupt-<ms>"), so
  // the save that follows cannot overwrite it; `moved_aside` names it.
  static MaintenanceQueue load_for_update(const stdfs::path& workspace, const Clock& clock,
                                          std::optional<stdfs::path>* moved_aside = nullptr);
  // Ensures the brain layout and replaces the file atomically.
  static Status save(const stdfs::path& workspace, const MaintenanceQueue& queue, const Clock& clock);

  // A new window starting at `now` (costUsed 0) when there is none, the start
  // is not a time, or it lies 3600 s or more in the past.
  void roll_cost_window(std::int64_t now_ms);
  // The first open job with this fingerprint (kind not compared), else a new
  // pending job appended.
  EnqueueOutcome enqueue(MaintenanceJobKind kind, std::string_view fingerprint, std::int64_t now_ms);
  // Keeps every open job and the 12 finished jobs with the latest updatedAt
  // (list order breaks ties: the earlier goes first).
  void prune_finished();

  MaintenanceJob* find(std::string_view id);
};

// "maintenance-jobs.json" in the workspace's brain folder.
stdfs::path maintenance_jobs_path(const stdfs::path& workspace);

// Pretty, two spaces, null for every absent optional, one final line feed.
std::string queue_file_text(const MaintenanceQueue& queue);
// The strict reader: members in any order, unknown ones ignored, a repeated
// member, a missing required one, a wrong type or range, an unknown kind or
// status, or text after the object fail the whole file.
Result<MaintenanceQueue> parse_queue_text(std::string_view text);
Result<MaintenanceQueue> parse_queue_json(const Json& value);

// The time form every queue write uses: UTC, three fraction digits, "Z".
std::string queue_time(std::int64_t ms);

}  // namespace vessarin::brain::scheduler
