/*
 * Runs at most one prune job at a time and carries its reports back to the frame loop. The job and
 * the owner share one block of state: a mutex guards the reports and the running flag, while two
 * atomics let the owner interrupt the job without taking the lock.
 */
#include "build_cache_tidy/tidy_schedule.hpp"

#include <utility>

#include "shell/build_isolation.hpp"

namespace vessarin::app::build_cache_tidy {

BuildCacheTidy::BuildCacheTidy(TidyParts parts) : parts_(std::move(parts)), shared_(std::make_shared<Shared>()) {}

BuildCacheTidy::~BuildCacheTidy() { stop(); }

bool BuildCacheTidy::running() const {
  std::lock_guard lock(shared_->mu);
  return shared_->running;
}

std::optional<std::string> BuildCacheTidy::step(double now, bool enabled, bool run_active,
                                                const std::optional<std::filesystem::path>& workspace) {
  shared_->run_active.store(run_active);

  std::optional<std::vector<shell::PruneReport>> reports;
  {
    std::lock_guard lock(shared_->mu);
    // Emptying the slot as it is read makes each job's notice appear once.
    reports = std::exchange(shared_->slot, std::nullopt);
  }
  std::optional<std::string> notice;
  if (reports) notice = shell::build_cache_notice(*reports);

  if (now < next_check_) return notice;
  // Moved on before the conditions are tested, so a refused check also waits: refused at 1000 s,
  // it is next tried at 1300 s.
  next_check_ = now + kCheckSeconds;
  if (!enabled || run_active || !workspace || running()) return notice;
  const auto wall = parts_.wall_now ? parts_.wall_now() : std::chrono::system_clock::now();
  if (!shell::build_cache_tidy_due(shell::list_swarm_targets(*workspace), wall)) return notice;
  next_check_ = now + kAfterStartSeconds;
  start(*workspace);
  return notice;
}

void BuildCacheTidy::start(const std::filesystem::path& workspace) {
  {
    std::lock_guard lock(shared_->mu);
    shared_->running = true;
  }
  parts_.post([shared = shared_, workspace, wake = parts_.wake, wall_now = parts_.wall_now] {
    shell::PruneControl control;
    control.now = wall_now;
    control.stop = [&shared] { return shared->run_active.load() || shared->halt.load(); };
    std::vector<shell::PruneReport> reports = shell::prune_build_cache(workspace, control);
    {
      std::lock_guard lock(shared->mu);
      shared->slot = std::move(reports);
    }
    // Woken while running is still true, so stop() cannot return before the wake has finished.
    if (wake) wake();
    {
      std::lock_guard lock(shared->mu);
      shared->running = false;
    }
    shared->ended.notify_all();
  });
}

void BuildCacheTidy::stop() {
  // Set before waiting, or the wait would last for the whole sweep.
  shared_->halt.store(true);
  std::unique_lock lock(shared_->mu);
  shared_->ended.wait(lock, [this] { return !shared_->running; });
}

}  // namespace vessarin::app::build_cache_tidy
