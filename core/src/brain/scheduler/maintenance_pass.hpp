// The maintenance pass: one at a time per project, it queues the maintenance
// that is due (the tidy, the distillation of episodes, the consolidation of
// redundant memories), starts at most one job that is due and within the
// hour's budget, runs its work without the brain write lock and records the
// outcome. Failed jobs back off 60, 120, 240, 480 s and fail on the fifth
// run; a job an ended process left running is set back to pending.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "brain/scheduler/maintenance_queue.hpp"
#include "util/json.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::brain::scheduler {

inline constexpr std::uint32_t kBudgetUnits = 8;
inline constexpr std::uint32_t kDistillCost = 2;
inline constexpr std::uint32_t kModelConsolidateCost = 3;
inline constexpr std::uint32_t kMaxAttempts = 5;
inline constexpr const char* kPassRunning = "maintenance pass already running";
inline constexpr const char* kRecoveredAfterRestart = "recovered after restart";

// ".vessarin/maintenance.lock": held for the whole pass.
stdfs::path maintenance_pass_lock_path(const stdfs::path& workspace);

struct MaintenancePassResult {
  std::optional<std::string> summary;
  std::optional<std::string> error;
  std::uint64_t reset_jobs = 0;
  std::uint64_t cleanup_candidates = 0;  // duplicate clusters plus supersession pairs
  std::uint64_t skills_to_deprecate = 0;
  bool reversible = false;
  bool cleanup_recommended = false;
  std::optional<MaintenanceJobKind> kind;  // none: no job ran
  bool operator==(const MaintenancePassResult&) const = default;
};

// The result as one JSON object ("type": "Maintenance", then the fields in
// order, camelCase, null for none).
Json pass_result_json(const MaintenancePassResult& result);

// What a job's work came to.
struct JobOutcome {
  bool ok = true;
  std::string summary;
  std::vector<std::string> reversible_ids;
  std::optional<std::string> error;  // the failure, or a success's warning
};

// What a pass works with: the clock, whether a model is set up, the review
// report, what is due, and the work of each job kind.
class MaintenancePassBackend {
 public:
  virtual ~MaintenancePassBackend() = default;
  virtual const Clock& clock() const = 0;
  virtual bool has_model() const = 0;
  virtual ReviewCandidates review(const stdfs::path& workspace) const = 0;
  virtual bool tidy_due(const stdfs::path& workspace) const = 0;
  // The ids of the episodes the distillation would take now, in its order.
  virtual std::vector<std::string> episodes_to_distill(const stdfs::path& workspace) const = 0;
  virtual JobOutcome tidy(const stdfs::path& workspace) const = 0;
  virtual JobOutcome distill(const stdfs::path& workspace) const = 0;
  virtual JobOutcome consolidate(const stdfs::path& workspace) const = 0;
};

// The production work over an engine's maintenance services: the review
// report, the tidy on the clock, the distillation with the maintenance
// model, the consolidation pass. A missing service makes its work fail with
// a text that names it. The clock must outlive the backend.
class ServicesMaintenanceBackend final : public MaintenancePassBackend {
 public:
  ServicesMaintenanceBackend(const MaintenanceServices& services, const Clock& clock, const NoticeSink& notices);
  const Clock& clock() const override { return *clock_; }
  bool has_model() const override;
  ReviewCandidates review(const stdfs::path& workspace) const override;
  bool tidy_due(const stdfs::path& workspace) const override;
  std::vector<std::string> episodes_to_distill(const stdfs::path& workspace) const override;
  JobOutcome tidy(const stdfs::path& workspace) const override;
  JobOutcome distill(const stdfs::path& workspace) const override;
  JobOutcome consolidate(const stdfs::path& workspace) const override;

 private:
  MaintenanceServices services_;
  const Clock* clock_;
  NoticeSink notices_;
};

inline ServicesMaintenanceBackend maintenance_pass_deps(const MaintenanceServices& services, const Clock& clock,
                                                        const NoticeSink& notices) {
  return ServicesMaintenanceBackend(services, clock, notices);
}

// "Consolidated {} cluster{} and retired {} {}." and the other summaries.
std::string consolidate_summary(const ConsolidationOutcome& outcome);
std::string distill_summary(std::size_t distilled);
std::string tidy_summary(std::size_t archived, std::uint64_t evaporated);

// The back-off after the failed run number `attempts` (1 and up), seconds.
std::int64_t backoff_seconds(std::uint32_t attempts);

// One pass over the workspace; every failure is in the result's error.
MaintenancePassResult run_maintenance_pass(const stdfs::path& workspace, const MaintenancePassBackend& deps);

}  // namespace vessarin::brain::scheduler
