// When the window tidies the agents' shared build caches and what it tells of
// it. Once per frame `step` takes the run-activity flag, the reports of a job
// that ended (the operator's notice when they reclaimed bytes) and, when the
// check is due on the input clock, decides whether to start a job: checks at
// most every 300 s, the next one 900 s after a start; only with the setting
// on, a workspace open and no agent run active; and only when some cache
// folder's marker says a tidy is due. One job at a time: a check that falls
// due while a job runs starts none, since two would sweep the same files.
//
// The job (shell/build_cache_tidy.hpp) runs where `post` puts it (the
// blocking pool) and reads the run-activity flag before every removal, so a
// run that starts meanwhile stops it before its build loses a file.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/build_cache_tidy.hpp"

namespace vessarin::app::build_cache_tidy {

inline constexpr double kCheckSeconds = 300.0;
inline constexpr double kAfterStartSeconds = 900.0;

struct TidyParts {
  // Runs a job off the UI thread.
  std::function<void(std::function<void()>)> post;
  // Called by the job once its reports wait: counts the wake and asks for a frame.
  std::function<void()> wake;
  // The present, for the markers and the sweep; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> wall_now;
};

class BuildCacheTidy {
 public:
  explicit BuildCacheTidy(TidyParts parts);
  ~BuildCacheTidy();
  BuildCacheTidy(const BuildCacheTidy&) = delete;
  BuildCacheTidy& operator=(const BuildCacheTidy&) = delete;

  // One frame's step at input time `now` (seconds); the notice to show, if any.
  std::optional<std::string> step(double now, bool enabled, bool run_active,
                                  const std::optional<std::filesystem::path>& workspace);
  double next_check() const { return next_check_; }
  bool running() const;
  // Stops a running job at its next removal and waits until it has ended.
  void stop();

 private:
  // What the UI thread and the one job share.
  struct Shared {
    std::mutex mu;
    std::condition_variable ended;
    std::optional<std::vector<shell::PruneReport>> slot;
    bool running = false;
    std::atomic<bool> run_active{false};
    std::atomic<bool> halt{false};
  };
  void start(const std::filesystem::path& workspace);

  TidyParts parts_;
  std::shared_ptr<Shared> shared_;
  double next_check_ = 0.0;
};

}  // namespace vessarin::app::build_cache_tidy
