/*
 * Adapts the report builders to the BrainMaintenance interface. Each call passes the workspace and
 * the shared clock on to a free function, adding a callback into the skill statistics or the use
 * log only when that service was given. Otherwise the callback stays empty.
 */
#include "brain/consolidate/file_maintenance.hpp"

#include "brain/consolidate/closeout_review.hpp"
#include "brain/consolidate/review_report.hpp"
#include "brain/consolidate/scorecard.hpp"
#include "memory/record.hpp"

namespace vessarin::brain::consolidate {

FileBrainMaintenance::FileBrainMaintenance(const Clock& clock, std::shared_ptr<SkillStats> stats,
                                           std::shared_ptr<MemoryUseLog> use_log)
    : clock_(clock), stats_(std::move(stats)), use_log_(std::move(use_log)) {}

ReviewCandidates FileBrainMaintenance::build_review_candidates(const std::filesystem::path& workspace) {
  ReviewInputs inputs{.clock = clock_, .sync_skills = {}};
  if (stats_) {
    inputs.sync_skills = [this](const std::filesystem::path& ws) { return stats_->sync_skill_stats(ws); };
  }
  return build_memory_review_report(workspace, inputs);
}

MemoryScorecard FileBrainMaintenance::memory_scorecard(const std::filesystem::path& workspace,
                                                       const std::vector<memory::MemoryRecord>& records) {
  ScorecardInputs inputs{.clock = clock_, .read_use_events = {}};
  if (use_log_) {
    inputs.read_use_events = [this](const std::filesystem::path& ws) { return use_log_->read_memory_use_events(ws); };
  }
  // The namespace prefix is needed: inside the class the plain name finds the member first and
  // hides the free function. memory_closeout_review below needs it for the same reason.
  return consolidate::memory_scorecard(workspace, records, inputs);
}

std::string FileBrainMaintenance::memory_closeout_review(const std::filesystem::path& workspace,
                                                         std::string_view mission_id) {
  return consolidate::memory_closeout_review(workspace, mission_id, clock_);
}

}  // namespace vessarin::brain::consolidate
