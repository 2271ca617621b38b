/*
 * Runs one maintenance pass over a project: it refreshes a persisted job queue, runs at most one
 * due and affordable job, and stores the outcome. The pass lock is held throughout, while the
 * brain write lock is taken twice, once to pick and charge the job and once to record its result,
 * and is free during the work itself. The job is saved as running before the work starts, so a
 * later pass can find and requeue an interrupted one. Decisions go through MaintenancePassBackend;
 * ServicesMaintenanceBackend answers them from the real services and copes with absent ones.
 */
#include "brain/scheduler/maintenance_pass.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "brain/base/write_lock.hpp"
#include "brain/consolidate/tidy.hpp"
#include "brain/maintenance/distill.hpp"
#include "memory/ops.hpp"
#include "recall/artifacts.hpp"
#include "util/file_lock.hpp"
#include "util/time.hpp"

namespace vessarin::brain::scheduler {
namespace {

using Kind = MaintenanceJobKind;
using Status_ = MaintenanceJobStatus;

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = static_cast<std::uint64_t>(a) + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(sum);
}

// Returns only the word or ending, not the number; callers put the count in front.
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::string(n == 1 ? one : many);
}

// Must agree with is_affordable, which tests the same amounts before a job is picked.
// Consolidating without a model is free, and distilling without one is never picked.
std::uint32_t job_cost(Kind kind, bool model) {
  switch (kind) {
    case Kind::AutoTidy:
      return 0;
    case Kind::Distill:
      return kDistillCost;
    case Kind::Consolidate:
      return model ? kModelConsolidateCost : 0;
  }
  return 0;
}

// Running, succeeded and failed jobs are not due. A backed-off job whose retry time is absent or
// unreadable is due at once, so it cannot wait forever.
bool is_due(const MaintenanceJob& job, std::int64_t now_ms) {
  if (job.status == Status_::Pending) return true;
  if (job.status != Status_::BackedOff) return false;
  if (!job.next_attempt_at) return true;
  const auto at = timefmt::parse_rfc3339(*job.next_attempt_at);
  return !at || *at <= now_ms;
}

bool is_affordable(const MaintenanceJob& job, bool model, std::uint32_t used) {
  switch (job.kind) {
    case Kind::AutoTidy:
      return true;
    case Kind::Distill:
      // The sum is made in 64 bits because cost_used saturates at the 32-bit maximum, where adding
      // the cost would wrap to a small number and pass.
      return model && static_cast<std::uint64_t>(used) + kDistillCost <= kBudgetUnits;
    case Kind::Consolidate:
      return !model || static_cast<std::uint64_t>(used) + kModelConsolidateCost <= kBudgetUnits;
  }
  return false;
}

// Work already done needs no second job: the newest succeeded job of the
// kind stood for the same records.
bool same_as_last_success(const MaintenanceQueue& queue, Kind kind, const std::string& fingerprint) {
  const MaintenanceJob* newest = nullptr;
  for (const MaintenanceJob& job : queue.jobs) {
    if (job.kind != kind || job.status != Status_::Succeeded) continue;
    // The times are compared as text, and on equal times the later entry in the queue wins.
    if (newest == nullptr || !(job.updated_at < newest->updated_at)) newest = &job;
  }
  return newest != nullptr && newest->fingerprint == fingerprint;
}

// Sorting and dropping repeats makes the fingerprint independent of the order of the findings:
// cluster {b, a} and pair (c, a) give "consolidate:a,b,c".
std::string consolidate_fingerprint(const ReviewCandidates& review) {
  std::vector<std::string> ids;
  for (const auto& cluster : review.duplicate_clusters) ids.insert(ids.end(), cluster.begin(), cluster.end());
  for (const auto& [newer, older] : review.supersession_pairs) {
    ids.push_back(newer);
    ids.push_back(older);
  }
  ids.insert(ids.end(), review.unused_skills.begin(), review.unused_skills.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string out = "consolidate:";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i == 0 ? "" : ",") + ids[i];
  return out;
}

void queue_due_work(const stdfs::path& workspace, const MaintenancePassBackend& deps, bool model,
                    const ReviewCandidates& review, std::int64_t now_ms, MaintenanceQueue& queue) {
  // The tidy fingerprint is constant, so it is not checked against the last success: after one
  // success that check would block every later tidy.
  if (deps.tidy_due(workspace)) queue.enqueue(Kind::AutoTidy, "auto-tidy", now_ms);
  if (model) {
    const std::vector<std::string> ids = deps.episodes_to_distill(workspace);
    if (!ids.empty()) {
      std::string fingerprint = "distill:";
      // Only the first batch of ids forms the fingerprint, so episodes waiting beyond it do not
      // make the same batch look new.
      for (std::size_t i = 0; i < ids.size() && i < maintenance::kDistillBatch; ++i) {
        fingerprint += (i == 0 ? "" : ",") + ids[i];
      }
      if (!same_as_last_success(queue, Kind::Distill, fingerprint)) queue.enqueue(Kind::Distill, fingerprint, now_ms);
    }
  }
  if (!review.duplicate_clusters.empty() || !review.supersession_pairs.empty() || !review.unused_skills.empty()) {
    const std::string fingerprint = consolidate_fingerprint(review);
    if (!same_as_last_success(queue, Kind::Consolidate, fingerprint)) {
      queue.enqueue(Kind::Consolidate, fingerprint, now_ms);
    }
  }
}

JobOutcome run_work(const stdfs::path& workspace, const MaintenancePassBackend& deps, Kind kind) {
  switch (kind) {
    case Kind::AutoTidy:
      return deps.tidy(workspace);
    case Kind::Distill:
      return deps.distill(workspace);
    case Kind::Consolidate:
      return deps.consolidate(workspace);
  }
  return {};
}

// Expects attempts to include the run just finished, as run_maintenance_pass counts it before the
// work. A first failure therefore has attempts 1 and waits 60 seconds.
void record_outcome(MaintenanceJob& job, const JobOutcome& work, std::int64_t now_ms) {
  job.updated_at = queue_time(now_ms);
  job.summary = work.summary;
  job.reversible_ids = work.reversible_ids;
  if (work.ok) {
    job.status = Status_::Succeeded;
    // A successful job may still carry a note here, such as the first one from a tidy pass.
    job.error = work.error;
    job.next_attempt_at.reset();
    return;
  }
  job.error = work.error && !work.error->empty() ? *work.error : std::string("maintenance failed");
  if (job.attempts < kMaxAttempts) {
    job.status = Status_::BackedOff;
    job.next_attempt_at = queue_time(timefmt::saturating_add(now_ms, backoff_seconds(job.attempts) * 1000));
  } else {
    job.status = Status_::Failed;
  }
}

Json result_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

stdfs::path maintenance_pass_lock_path(const stdfs::path& workspace) {
  return workspace / ".vessarin" / "maintenance.lock";
}

// Each key is written on every call, with null for an absent text or kind, so a reader need not
// test for missing keys.
Json pass_result_json(const MaintenancePassResult& r) {
  Json out = Json::object();
  out["type"] = "Maintenance";
  out["summary"] = result_text(r.summary);
  out["error"] = result_text(r.error);
  out["resetJobs"] = r.reset_jobs;
  out["cleanupCandidates"] = r.cleanup_candidates;
  out["skillsToDeprecate"] = r.skills_to_deprecate;
  out["reversible"] = r.reversible;
  out["cleanupRecommended"] = r.cleanup_recommended;
  out["kind"] = r.kind ? Json(std::string(to_text(*r.kind))) : Json(nullptr);
  return out;
}

// Deprecated skills alone are enough to avoid the "nothing redundant" text, but the sentence
// counts only clusters and memories: 2 and 1 give "Consolidated 2 clusters and retired 1 memory."
std::string consolidate_summary(const ConsolidationOutcome& o) {
  if (o.clusters == 0 && o.retired == 0 && o.deprecated_skills == 0) return "Consolidate found nothing redundant.";
  return "Consolidated " + std::to_string(o.clusters) + " cluster" + plural(o.clusters, "", "s") + " and retired " +
         std::to_string(o.retired) + " " + plural(o.retired, "memory", "memories") + ".";
}

std::string distill_summary(std::size_t distilled) {
  if (distilled == 0) return "Distill skipped ungrounded or empty proposals.";
  return "Distilled " + std::to_string(distilled) + " episode " + plural(distilled, "memory", "memories") + ".";
}

// There are at most two parts, so one " and " joins them: 3 and 2 give "archived 3 unused memories
// and cleared 2 dead links".
std::string tidy_summary(std::size_t archived, std::uint64_t evaporated) {
  std::vector<std::string> parts;
  if (archived > 0) {
    parts.push_back("archived " + std::to_string(archived) + " unused " + plural(archived, "memory", "memories"));
  }
  if (evaporated > 0) parts.push_back("cleared " + std::to_string(evaporated) + " dead links");
  if (parts.empty()) return "Tidy found nothing to archive.";
  std::string joined = parts[0];
  if (parts.size() > 1) joined += " and " + parts[1];
  return "Tidied automatically \u2014 " + joined + ".";
}

// Doubles from one minute: attempts 1 to 5 give 60, 120, 240, 480 and 960 seconds, and the sixth
// gives 1920, cut to 1800. The exponent is capped so that a large attempt count cannot shift out
// of range.
std::int64_t backoff_seconds(std::uint32_t attempts) {
  const std::uint32_t exponent = std::min<std::uint32_t>(attempts == 0 ? 0 : attempts - 1, 8);
  return std::min<std::int64_t>(60LL << exponent, 1800);
}

MaintenancePassResult run_maintenance_pass(const stdfs::path& workspace, const MaintenancePassBackend& deps) {
  MaintenancePassResult result;
  const Clock& clock = deps.clock();
  // One pass per project: a second one would take the first one's running
  // job for an interrupted one and start it again.
  FileLockOptions pass_lock_options;
  pass_lock_options.create_folder = true;
  // The attempt does not wait: when another pass holds the lock, this one returns at once with
  // kPassRunning as its error.
  auto pass_lock = FileLock::try_acquire(maintenance_pass_lock_path(workspace), pass_lock_options);
  if (!pass_lock) {
    result.error = pass_lock.error().kind == ErrorKind::WouldBlock ? std::string(kPassRunning)
                                                                   : pass_lock.error().message;
    return result;
  }
  // One time serves the whole pass, the outcome's stamps included, so a retry delay counts from
  // the start of the pass and not from the end of the work.
  const std::int64_t now_ms = clock.now_ms();
  const bool model = deps.has_model();
  const ReviewCandidates review = deps.review(workspace);
  const std::uint64_t c = review.duplicate_clusters.size();
  const std::uint64_t p = review.supersession_pairs.size();
  const std::uint64_t s = review.unused_skills.size();
  result.cleanup_candidates = c + p;
  result.skills_to_deprecate = s;
  // Three of one sort are enough, and so are five in total: 2 clusters, 2 pairs and 1 unused skill
  // qualify although none reaches three.
  result.cleanup_recommended = c >= 3 || p >= 3 || s >= 3 || c + p + s >= 5;

  std::string job_id;
  Kind kind = Kind::AutoTidy;
  {
    // The braces end this lock before the work starts, so other writers are not held up by a long
    // job.
    auto lock = BrainWriteLock::acquire(workspace, clock);
    if (!lock) {
      result.error = lock.error().message;
      return result;
    }
    MaintenanceQueue queue = MaintenanceQueue::load_for_update(workspace, clock);
    for (MaintenanceJob& job : queue.jobs) {
      // Under the pass lock no other pass can be working, so a running job was left by one that
      // ended without recording its result. Its attempts are kept, so the interrupted run still
      // counts.
      if (job.status != Status_::Running) continue;
      job.status = Status_::Pending;
      job.updated_at = queue_time(now_ms);
      job.error = kRecoveredAfterRestart;
      ++result.reset_jobs;
    }
    // The window is rolled before the choice below, which reads cost_used to see what is
    // affordable.
    queue.roll_cost_window(now_ms);
    queue_due_work(workspace, deps, model, review, now_ms, queue);
    MaintenanceJob* picked = nullptr;
    // Jobs are taken in queue order, and one that is not due or too dear is passed over rather
    // than blocking those behind it. The search follows queue_due_work because adding jobs could
    // move the entries `picked` points to.
    for (MaintenanceJob& job : queue.jobs) {
      if (is_due(job, now_ms) && is_affordable(job, model, queue.cost_used)) {
        picked = &job;
        break;
      }
    }
    if (picked == nullptr) {
      queue.prune_finished();
      (void)MaintenanceQueue::save(workspace, queue, clock);
      return result;
    }
    const std::uint32_t cost = job_cost(picked->kind, model);
    picked->status = Status_::Running;
    picked->updated_at = queue_time(now_ms);
    picked->attempts = saturating_add(picked->attempts, 1);
    picked->cost_units = cost;
    picked->error.reset();
    // The cost is charged up front and not returned on failure, so repeated failures still use up
    // the budget.
    queue.cost_used = saturating_add(queue.cost_used, cost);
    // Copied out because `picked` points into a queue that ends with this block.
    job_id = picked->id;
    kind = picked->kind;
    // Without this save the work must not start: neither its running state nor its cost would be
    // on record if the pass were interrupted.
    if (Status st = MaintenanceQueue::save(workspace, queue, clock); !st) {
      result.error = st.error().message;
      return result;
    }
  }

  const JobOutcome work = run_work(workspace, deps, kind);

  auto lock = BrainWriteLock::acquire(workspace, clock);
  // If the lock cannot be had, the job stays stored as running although its work is done, and the
  // next pass that gets its locks requeues it.
  if (!lock) {
    result.error = lock.error().message;
    return result;
  }
  // Loaded afresh because others may have changed the queue while the lock was free; saving the
  // earlier copy would undo their changes. The job is then found by id, and may be gone.
  MaintenanceQueue queue = MaintenanceQueue::load_for_update(workspace, clock);
  if (MaintenanceJob* job = queue.find(job_id)) record_outcome(*job, work, now_ms);
  queue.prune_finished();
  // Looked up again because pruning can remove or move entries. If the job is gone, the result
  // keeps no kind or summary.
  if (MaintenanceJob* job = queue.find(job_id)) {
    result.kind = job->kind;
    result.summary = job->summary;
    result.reversible = !job->reversible_ids.empty() && !job->undone;
    // A note on a successful job stays in the queue and is not reported as the pass's error.
    if (job->status != Status_::Succeeded) result.error = job->error;
  }
  // A failed save replaces any error from the job, since the outcome is then not on record.
  if (Status st = MaintenanceQueue::save(workspace, queue, clock); !st) result.error = st.error().message;
  return result;
}

ServicesMaintenanceBackend::ServicesMaintenanceBackend(const MaintenanceServices& services, const Clock& clock,
                                                       const NoticeSink& notices)
    : services_(services), clock_(&clock), notices_(notices) {}

bool ServicesMaintenanceBackend::has_model() const {
  // A model that is present but not configured counts as none, which rules out distilling and
  // makes consolidation free.
  return services_.model != nullptr && services_.model->configured();
}

ReviewCandidates ServicesMaintenanceBackend::review(const stdfs::path& ws) const {
  // With no maintenance service the candidates are empty, so no consolidation is queued and no
  // cleanup is recommended.
  return services_.maintenance != nullptr ? services_.maintenance->build_review_candidates(ws) : ReviewCandidates{};
}

bool ServicesMaintenanceBackend::tidy_due(const stdfs::path& ws) const { return consolidate::tidy_due(ws, *clock_); }

std::vector<std::string> ServicesMaintenanceBackend::episodes_to_distill(const stdfs::path& ws) const {
  std::vector<std::string> ids;
  for (const auto& e :
       maintenance::episodes_to_distill(ws, memory::load_project_memories(ws), recall::load_artifacts(ws))) {
    ids.push_back(e.episode.id);
  }
  return ids;
}

JobOutcome ServicesMaintenanceBackend::tidy(const stdfs::path& ws) const {
  JobOutcome out;
  auto report = consolidate::run_tidy_pass(ws, *clock_, notices_);
  if (!report) {
    out.ok = false;
    out.error = report.error().message;
    return out;
  }
  out.reversible_ids = report->archived;
  out.summary = tidy_summary(report->archived.size(), report->evaporated);
  // Only the first note is kept, and the job still counts as successful.
  if (!report->notes.empty()) out.error = report->notes.front();
  return out;
}

JobOutcome ServicesMaintenanceBackend::distill(const stdfs::path& ws) const {
  maintenance::MaintenanceContext ctx;
  ctx.model = services_.model;
  ctx.clock = clock_;
  ctx.graph.graph = services_.graph;
  JobOutcome out;
  // The ids of the new memories are what makes the job reversible. With none created the job does
  // not fail; its summary says the proposals were skipped.
  for (const auto& d : maintenance::distill_episode_memories(ctx, ws)) out.reversible_ids.push_back(d.id);
  out.summary = distill_summary(out.reversible_ids.size());
  return out;
}

JobOutcome ServicesMaintenanceBackend::consolidate(const stdfs::path& ws) const {
  JobOutcome out;
  // A missing service is a failure, not an empty success, so the job backs off and is tried again
  // until its attempts run out.
  if (services_.consolidation == nullptr) {
    out.ok = false;
    out.error = "no consolidation pass is set up";
    return out;
  }
  auto outcome = services_.consolidation->consolidate_brain(ws);
  if (!outcome) {
    out.ok = false;
    out.error = outcome.error().message;
    return out;
  }
  out.reversible_ids = outcome->changed_ids;
  out.summary = consolidate_summary(*outcome);
  return out;
}

}  // namespace vessarin::brain::scheduler
