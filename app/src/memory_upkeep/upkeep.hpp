// When the window runs the brain's maintenance and what it tells of it. Once
// per frame `step` takes the outcome of a pass that ended and, when the check
// is due on the input clock, decides whether to start one: checks at most
// every 60 s, the next one 120 s after a pass started; only with the
// `auto_memory_tidy` setting on and a workspace open. One pass at a time from
// this window: while one runs no other starts (the pass lock keeps passes of
// two processes apart).
//
// The check itself reads the maintenance queue and the tidy marker, so it
// runs in the job, off the frame: the job looks, and runs a pass only when a
// job is open or a tidy is due. The frame that takes its answer moves the
// next check to 120 s after the check that started the pass. An idle frame
// touches no file.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "brain/scheduler/maintenance_pass.hpp"

namespace vessarin::app::memory_upkeep {

inline constexpr double kCheckSeconds = 60.0;
inline constexpr double kAfterStartSeconds = 120.0;

// What the schedule works with; shared with the one job it runs.
class UpkeepWork {
 public:
  virtual ~UpkeepWork() = default;
  // Runs a job off the UI thread.
  virtual void post(std::function<void()> job) = 0;
  // Called by the job once its answer waits: asks for a frame.
  virtual void wake() = 0;
  // The job's look: a job of the workspace's queue is pending, running or
  // backed off, or a tidy is due.
  virtual bool work_waiting(const std::filesystem::path& workspace) = 0;
  // One maintenance pass over the workspace.
  virtual brain::scheduler::MaintenancePassResult pass(const std::filesystem::path& workspace) = 0;
};

// What a taken outcome tells the operator.
struct UpkeepReport {
  std::optional<std::string> error_notice;  // "Automatic memory maintenance could not finish safely: …"
  std::optional<std::string> notice;        // the summary and the review suggestion, a blank line apart
  std::uint64_t review_suggestions = 0;     // for the Memory item's count
};

UpkeepReport upkeep_report(const brain::scheduler::MaintenancePassResult& result);

class MemoryUpkeep {
 public:
  explicit MemoryUpkeep(std::shared_ptr<UpkeepWork> work);
  MemoryUpkeep(const MemoryUpkeep&) = delete;
  MemoryUpkeep& operator=(const MemoryUpkeep&) = delete;

  // One frame's step at input time `now` (seconds): the report of a pass that
  // ended, if any.
  std::optional<UpkeepReport> step(double now, bool enabled, const std::optional<std::filesystem::path>& workspace);
  double next_check() const { return next_check_; }
  bool running() const;
  // Waits until no pass runs (the window's end: the pass reads the engine's
  // services).
  void wait_idle();

 private:
  // What the UI thread and the one job share.
  struct Answer {
    double checked_at = 0.0;
    std::optional<brain::scheduler::MaintenancePassResult> result;  // none: nothing was waiting
  };
  struct Shared {
    std::mutex mu;
    std::condition_variable ended;
    std::optional<Answer> slot;
    bool running = false;
  };
  void start(double now, const std::filesystem::path& workspace);

  std::shared_ptr<UpkeepWork> work_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  double next_check_ = 0.0;
};

}  // namespace vessarin::app::memory_upkeep
