// Fake job bodies for the maintenance pass: answers what the script says,
// notes each job kind it runs and calls `during_work` inside every job's work
// (a test holds a pass there to start a second one beside it).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brain/scheduler/maintenance_pass.hpp"

namespace vessarin::testing {

struct MaintenanceScript {
  bool model = false;
  bool tidy_due = false;
  brain::ReviewCandidates review;
  std::vector<std::string> episodes;
  brain::scheduler::JobOutcome tidy_outcome{true, "Tidy found nothing to archive.", {}, std::nullopt};
  brain::scheduler::JobOutcome distill_outcome{true, "Distilled 1 episode memory.", {"e1"}, std::nullopt};
  brain::scheduler::JobOutcome consolidate_outcome{true, "Consolidate found nothing redundant.", {}, std::nullopt};
  std::vector<brain::scheduler::MaintenanceJobKind> ran;
  std::function<void()> during_work;  // called inside every job's work
};

class FakeMaintenancePassBackend final : public brain::scheduler::MaintenancePassBackend {
 public:
  // Both must outlive the fake.
  FakeMaintenancePassBackend(const Clock& clock, MaintenanceScript& script) : clock_(&clock), script_(&script) {}

  const Clock& clock() const override { return *clock_; }
  bool has_model() const override { return script_->model; }
  brain::ReviewCandidates review(const std::filesystem::path&) const override { return script_->review; }
  bool tidy_due(const std::filesystem::path&) const override { return script_->tidy_due; }
  std::vector<std::string> episodes_to_distill(const std::filesystem::path&) const override {
    return script_->episodes;
  }
  brain::scheduler::JobOutcome tidy(const std::filesystem::path&) const override {
    return work(brain::scheduler::MaintenanceJobKind::AutoTidy, script_->tidy_outcome);
  }
  brain::scheduler::JobOutcome distill(const std::filesystem::path&) const override {
    return work(brain::scheduler::MaintenanceJobKind::Distill, script_->distill_outcome);
  }
  brain::scheduler::JobOutcome consolidate(const std::filesystem::path&) const override {
    return work(brain::scheduler::MaintenanceJobKind::Consolidate, script_->consolidate_outcome);
  }

 private:
  brain::scheduler::JobOutcome work(brain::scheduler::MaintenanceJobKind kind,
                                    const brain::scheduler::JobOutcome& outcome) const {
    script_->ran.push_back(kind);
    if (script_->during_work) script_->during_work();
    return outcome;
  }

  const Clock* clock_;
  MaintenanceScript* script_;
};

}  // namespace vessarin::testing
