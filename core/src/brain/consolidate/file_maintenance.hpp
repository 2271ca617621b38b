// The programs' brain maintenance reports over a workspace's brain files:
// the review report (review_report.hpp), the usefulness scorecard
// (scorecard.hpp) and the closeout review of a completed mission
// (closeout_review.hpp). All three only read, but for the skill statistics
// sync the review report runs. Set by engine::add_brain_services.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/progression_services.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::consolidate {

class FileBrainMaintenance final : public BrainMaintenance {
 public:
  // `stats` syncs the skill statistics (none: no skill is proposed for
  // deprecation); `use_log` gives the memory-use events (none: the scorecard
  // counts none). The clock must outlive the service.
  FileBrainMaintenance(const Clock& clock, std::shared_ptr<SkillStats> stats, std::shared_ptr<MemoryUseLog> use_log);

  ReviewCandidates build_review_candidates(const std::filesystem::path& workspace) override;
  MemoryScorecard memory_scorecard(const std::filesystem::path& workspace,
                                   const std::vector<memory::MemoryRecord>& records) override;
  std::string memory_closeout_review(const std::filesystem::path& workspace, std::string_view mission_id) override;

 private:
  const Clock& clock_;
  std::shared_ptr<SkillStats> stats_;
  std::shared_ptr<MemoryUseLog> use_log_;
};

}  // namespace vessarin::brain::consolidate
