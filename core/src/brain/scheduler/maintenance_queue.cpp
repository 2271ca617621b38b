/*
 * Reads the workspace's job list from JSON, changes it in memory and writes it back. Reading runs
 * from the file text through parse_queue_json to job_from_json, where the first bad field fails
 * the whole queue; writing runs back through queue_file_text. enqueue, roll_cost_window and
 * prune_finished touch only the object in memory, so their effect is lost unless save follows.
 * is_open decides both which jobs block a second one with the same fingerprint and which jobs
 * pruning must leave alone.
 */
#include "brain/scheduler/maintenance_queue.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <numeric>

#include "brain/base/layout.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::brain::scheduler {
namespace {

// Indexed by the enum's numeric value in to_text, and the index is cast back in the parsers, so
// the order must match the enum declarations. These texts are also the file format: renaming one
// makes files that hold the old text fail to parse.
constexpr std::string_view kKindTexts[] = {"autoTidy", "distill", "consolidate"};
constexpr std::string_view kStatusTexts[] = {"pending", "running", "succeeded", "failed", "backedOff"};

Error queue_error(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Moves a read value into `out`, or hands on its error and leaves `out` as it was, so that reads
// of different types can stand in one list of Status values.
template <typename T>
Status take(Result<T> value, T& out) {
  if (!value) return std::move(value).error();
  out = std::move(*value);
  return {};
}

// `index` only serves the error texts, which name the entry, such as "jobs[2]" for the third one.
Result<MaintenanceJob> job_from_json(const Json& value, std::size_t index) {
  const std::string name = "jobs[" + std::to_string(index) + "]";
  auto record = json::Record::of(value, name);
  if (!record) return std::move(record).error();
  MaintenanceJob job;
  std::string kind;
  std::string status;
  std::optional<bool> undone;
  std::optional<std::uint32_t> cost;
  // The braced list is built in full before the loop body first runs, so every field is read, and
  // the first failure in list order is the one returned. Kind and status arrive as plain text and
  // are checked after the loop.
  for (Status st : {take(record->required<std::string>("id"), job.id), take(record->required<std::string>("kind"), kind),
                    take(record->required<std::string>("fingerprint"), job.fingerprint),
                    take(record->required<std::string>("createdAt"), job.created_at),
                    take(record->required<std::string>("updatedAt"), job.updated_at),
                    take(record->required<std::string>("status"), status),
                    take(record->required<std::uint32_t>("attempts"), job.attempts),
                    take(record->optional<std::string>("nextAttemptAt"), job.next_attempt_at),
                    take(record->optional<std::string>("error"), job.error),
                    take(record->optional<std::string>("summary"), job.summary),
                    take(record->optional<bool>("undone"), undone),
                    take(record->optional<std::uint32_t>("costUnits"), cost)}) {
    if (!st) return std::move(st).error();
  }
  const auto parsed_kind = parse_job_kind(kind);
  if (!parsed_kind) return queue_error(name + ": \"kind\" is not autoTidy, distill or consolidate");
  const auto parsed_status = parse_job_status(status);
  if (!parsed_status) return queue_error(name + ": \"status\" is not a job status");
  job.kind = *parsed_kind;
  job.status = *parsed_status;
  // An entry without these two members still loads, as not undone and with cost 0.
  job.undone = undone.value_or(false);
  job.cost_units = cost.value_or(0);
  // Required even when the job changed nothing: an empty list passes, an absent member fails the
  // file.
  const Json* ids = record->find("reversibleIds");
  if (ids == nullptr) return record->missing("reversibleIds");
  if (!ids->is_array()) return record->wrong("reversibleIds", "a list of texts");
  for (const Json& id : *ids) {
    if (!id.is_string()) return record->wrong("reversibleIds", "a list of texts");
    job.reversible_ids.push_back(id.get<std::string>());
  }
  return job;
}

// Must write each member that job_from_json requires, under the same name, or the next load
// rejects the file.
Json job_to_json(const MaintenanceJob& job) {
  Json out = Json::object();
  out["id"] = job.id;
  out["kind"] = to_text(job.kind);
  out["fingerprint"] = job.fingerprint;
  out["createdAt"] = job.created_at;
  out["updatedAt"] = job.updated_at;
  out["status"] = to_text(job.status);
  out["attempts"] = job.attempts;
  out["nextAttemptAt"] = optional_text(job.next_attempt_at);
  out["error"] = optional_text(job.error);
  out["summary"] = optional_text(job.summary);
  out["reversibleIds"] = job.reversible_ids;
  out["undone"] = job.undone;
  out["costUnits"] = job.cost_units;
  return out;
}

}  // namespace

std::string_view to_text(MaintenanceJobKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }
std::string_view to_text(MaintenanceJobStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

// The match is exact and case-sensitive; an unknown text gives nullopt, which job_from_json turns
// into an error.
std::optional<MaintenanceJobKind> parse_job_kind(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kKindTexts); ++i) {
    if (kKindTexts[i] == text) return static_cast<MaintenanceJobKind>(i);
  }
  return std::nullopt;
}

std::optional<MaintenanceJobStatus> parse_job_status(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kStatusTexts); ++i) {
    if (kStatusTexts[i] == text) return static_cast<MaintenanceJobStatus>(i);
  }
  return std::nullopt;
}

// A backed-off job counts as open because it still waits for another run.
bool is_open(MaintenanceJobStatus status) {
  return status == MaintenanceJobStatus::Pending || status == MaintenanceJobStatus::Running ||
         status == MaintenanceJobStatus::BackedOff;
}

// prune_finished compares these texts as strings, which gives time order only because the form has
// a fixed width and one time zone.
std::string queue_time(std::int64_t ms) { return timefmt::rfc3339_ms(ms); }

stdfs::path maintenance_jobs_path(const stdfs::path& workspace) {
  return brain_dir(workspace) / "maintenance-jobs.json";
}

std::string queue_file_text(const MaintenanceQueue& queue) {
  Json jobs = Json::array();
  for (const MaintenanceJob& job : queue.jobs) jobs.push_back(job_to_json(job));
  Json out = Json::object();
  out["jobs"] = std::move(jobs);
  out["costWindowStart"] = optional_text(queue.cost_window_start);
  out["costUsed"] = queue.cost_used;
  std::string text = json::dump_pretty(out);
  text.push_back('\n');
  return text;
}

Result<MaintenanceQueue> parse_queue_json(const Json& value) {
  auto record = json::Record::of(value, "maintenance-jobs.json");
  if (!record) return std::move(record).error();
  MaintenanceQueue queue;
  const Json* jobs = record->find("jobs");
  if (jobs == nullptr) return record->missing("jobs");
  if (!jobs->is_array()) return record->wrong("jobs", "a list");
  // One bad entry discards the entries read before it too; a partial queue is never returned.
  for (std::size_t i = 0; i < jobs->size(); ++i) {
    auto job = job_from_json((*jobs)[i], i);
    if (!job) return std::move(job).error();
    queue.jobs.push_back(std::move(*job));
  }
  // Checked here only as text. A text that is not a time still loads, and roll_cost_window then
  // replaces it with a new window.
  if (Status st = take(record->optional<std::string>("costWindowStart"), queue.cost_window_start); !st) {
    return std::move(st).error();
  }
  std::optional<std::uint32_t> used;
  if (Status st = take(record->optional<std::uint32_t>("costUsed"), used); !st) return std::move(st).error();
  queue.cost_used = used.value_or(0);
  return queue;
}

Result<MaintenanceQueue> parse_queue_text(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::move(parsed).error();
  return parse_queue_json(*parsed);
}

// The parse error is dropped, so the caller cannot tell a bad file from an absent one.
MaintenanceQueue MaintenanceQueue::load(const stdfs::path& workspace) {
  auto text = fs::read_file(maintenance_jobs_path(workspace));
  if (!text) return {};
  auto queue = parse_queue_text(*text);
  return queue ? std::move(*queue) : MaintenanceQueue{};
}

MaintenanceQueue MaintenanceQueue::load_for_update(const stdfs::path& workspace, const Clock& clock,
                                                   std::optional<stdfs::path>* moved_aside) {
  MaintenanceQueue queue;
  // The callback both judges the file and captures the result: its error marks the content as
  // invalid for the loader, and `queue` is assigned only after a complete parse.
  auto loaded = fs::load_json_state_checked(maintenance_jobs_path(workspace), clock, [&](const Json& value) -> Status {
    auto parsed = parse_queue_json(value);
    if (!parsed) return std::move(parsed).error();
    queue = std::move(*parsed);
    return {};
  });
  if (!loaded) return {};
  if (moved_aside != nullptr) *moved_aside = loaded->moved_to;
  return loaded->value ? std::move(queue) : MaintenanceQueue{};
}

Status MaintenanceQueue::save(const stdfs::path& workspace, const MaintenanceQueue& queue, const Clock& clock) {
  // Runs first so that the folder for the file exists; if it fails, the queue file is not touched.
  if (Status st = ensure_brain_layout(workspace, clock); !st) return st;
  return write_file_atomically(maintenance_jobs_path(workspace), queue_file_text(queue), clock);
}

// With a start of 10:00:00.000, a call at 10:59:59.999 gives 3599 whole seconds and keeps the
// window and its costs. At 11:00:00.000 it gives 3600, so a new window starts at that moment, not
// at a full clock hour.
void MaintenanceQueue::roll_cost_window(std::int64_t now_ms) {
  if (cost_window_start) {
    if (const auto start = timefmt::parse_rfc3339(*cost_window_start)) {
      // Whole seconds toward zero; a start in the future keeps the window.
      const std::int64_t elapsed = (now_ms - *start) / 1000;
      if (elapsed < kCostWindowSeconds) return;
    }
  }
  cost_window_start = queue_time(now_ms);
  cost_used = 0;
}

EnqueueOutcome MaintenanceQueue::enqueue(MaintenanceJobKind kind, std::string_view fingerprint, std::int64_t now_ms) {
  for (const MaintenanceJob& job : jobs) {
    // Finished jobs do not match, so work that succeeded or failed before can be queued again
    // under the same fingerprint.
    if (job.fingerprint == fingerprint && is_open(job.status)) return {job.id, false};
  }
  MaintenanceJob job;
  job.id = "mnt_" + encoding::uuid_v4();
  job.kind = kind;
  job.fingerprint = std::string(fingerprint);
  job.created_at = queue_time(now_ms);
  job.updated_at = job.created_at;
  // Copied, not moved, because the id is still read for the return value.
  jobs.push_back(job);
  return {job.id, true};
}

// Sorts indexes with open jobs first, then finished ones from oldest to newest, and drops the
// finished ones among the first size - 12 places. With 3 open and 14 finished jobs, 17 - 12 = 5
// places are visited: the 3 open ones are skipped and the 2 oldest finished ones go, leaving 12
// finished.
void MaintenanceQueue::prune_finished() {
  // Also keeps the unsigned subtraction in the drop loop from wrapping around.
  if (jobs.size() <= kKeptFinishedJobs) return;
  std::vector<std::size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool open_a = is_open(jobs[a].status);
    const bool open_b = is_open(jobs[b].status);
    if (open_a != open_b) return open_a;
    return jobs[a].updated_at < jobs[b].updated_at;
  });
  std::vector<bool> drop(jobs.size(), false);
  for (std::size_t i = 0; i < jobs.size() - kKeptFinishedJobs; ++i) {
    if (!is_open(jobs[order[i]].status)) drop[order[i]] = true;
  }
  // Rebuilt by original index, not by sorted order, so the survivors stay in the order they were
  // enqueued.
  std::vector<MaintenanceJob> kept;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!drop[i]) kept.push_back(std::move(jobs[i]));
  }
  jobs = std::move(kept);
}

// The pointer leads into `jobs`, so an enqueue or a prune can leave it dangling; look the job up
// again afterwards. Null when no job has the id.
MaintenanceJob* MaintenanceQueue::find(std::string_view id) {
  for (MaintenanceJob& job : jobs) {
    if (job.id == id) return &job;
  }
  return nullptr;
}

}  // namespace vessarin::brain::scheduler
