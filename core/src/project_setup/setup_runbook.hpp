// The brain's setup runbook, made once per project: at each fresh open of a
// workspace a blocking-pool job scans it and, when the scan finds something
// and the brain has no bootstrap runbook yet, stores the runbook artifact and
// (when no memory carries the "project-bootstrap" tag) a short fact memory
// pointing at it. Every job ends with a tidy pass and a fresh recall index,
// whatever it wrote. Nothing is reported to the operator: a held brain lock
// or a failed write simply leaves the runbook for the next open.
//
// `pending_setup_scans` counts the jobs queued or running in this process, so
// background work that must see finished runbooks can wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

#include "util/notice_sink.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::project_setup {

class PendingSetupScans {
 public:
  // One more job (saturating at the count's maximum): before it is queued.
  void begin();
  // One job fewer (never below zero), then every waiter wakes: the job's
  // very last step.
  void end();
  std::uint32_t count() const;
  // Blocks until no job is queued or running.
  void wait_idle() const;
  // As wait_idle, for at most `timeout`; true when the count reached zero.
  bool wait_idle_for(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable idle_;
  std::uint32_t count_ = 0;
};

// The process's one count.
PendingSetupScans& pending_setup_scans();

struct SetupRunbookServices {
  const Clock* clock = nullptr;  // null: the system clock
  NoticeSink notices = NoticeSink::standard_error();  // what the brain's stores report
  // Rebuilds the recall index for the workspace after the job's writes; empty:
  // none is kept in this process.
  std::function<void(const std::filesystem::path&)> refresh_recall_index;
};

// The job's body: scan, runbook, memory, then the tidy pass and the recall
// index. Does not touch the count (start_setup_runbook does).
void write_setup_runbook(const std::filesystem::path& workspace, const SetupRunbookServices& services);

// Counts one job, then queues write_setup_runbook on the blocking pool; the
// job's last step lowers the count and wakes the waiters.
void start_setup_runbook(const std::filesystem::path& workspace, SetupRunbookServices services);

}  // namespace vessarin::project_setup
