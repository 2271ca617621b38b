// Whether Git is installed: the version line of `git --version`, probed once
// and kept by the engine that owns the cache (the welcome steps, the About
// page and the source-control panel's Git check read the same answer).
#pragma once

#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>

namespace vessarin::git {

// `git --version` now: its trimmed standard output, or none when git cannot
// be started, exits with a non-zero code or prints nothing.
std::optional<std::string> probe_git_version();

// The Git detection cache: not yet probed, no Git, or the version text. It is
// only locked to read or to store, never while git runs.
class GitDetection {
 public:
  using Probe = std::function<std::optional<std::string>()>;
  // Production probes with probe_git_version; tests count their probes.
  explicit GitDetection(Probe probe = probe_git_version);

  // The cached answer ("no Git" included); the first call probes. Two first
  // callers may both probe; the later store wins.
  std::optional<std::string> detect();
  // Replaces the answer (the panel's "Check again" stores a fresh probe).
  void store(std::optional<std::string> answer);
  // Probes again and stores the answer, which it gives back.
  std::optional<std::string> probe_and_store();

 private:
  Probe probe_;
  mutable std::shared_mutex lock_;
  bool probed_ = false;
  std::optional<std::string> version_;
};

// The installed Git's version text, or none: `cache.detect()`.
inline std::optional<std::string> detect_git(GitDetection& cache) { return cache.detect(); }

// Runs `git --version` again and stores its answer in `cache`, so every
// later `detect_git` sees it (Git installed while the program runs). Gives
// the new answer. It runs a process: never on a frame.
inline std::optional<std::string> redetect_git(GitDetection& cache) { return cache.probe_and_store(); }

}  // namespace vessarin::git
