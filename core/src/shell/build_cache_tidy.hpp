// The tidy of the shared build caches (build_isolation.hpp): campaign
// worktrees build into caches that grow with every build, so while no agent
// run is active the window trims them in one job off the UI thread.
//
// Per cache folder, in list order, and only where the folder is a real folder
// (not a link) holding a regular "CACHEDIR.TAG": the incremental state of each
// profile goes (edit-cycle state, worth nothing across worktrees), artifacts
// of "deps", "build" and ".fingerprint" not written for 30 days are swept, and
// a folder still over 5 GiB loses its oldest artifacts until it is not. The
// empty marker ".vessarin-last-prune" records the tidy; its age decides when
// the next one is due. Walks are iterative and never follow or remove links;
// a file that cannot be removed is left and not counted.
//
// A build started while the job works must keep its files: the job asks its
// stop flag before every removal and ends at once when it is raised. Folders
// already done keep their report and marker; the folder in progress reports
// what it removed and gets no marker, so it is due again at the next check.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::shell {

inline constexpr std::string_view kCacheDirTag = "CACHEDIR.TAG";
inline constexpr std::string_view kPruneMarker = ".vessarin-last-prune";
inline constexpr std::int64_t kSweepAgeSeconds = 2'592'000;          // 30 days
inline constexpr std::uint64_t kCacheCapBytes = 5'368'709'120ULL;     // 5 GiB
inline constexpr std::int64_t kPruneMarkerFreshSeconds = 604'800;    // 7 days

// What one cache folder gave back; made only for a folder that changed.
struct PruneReport {
  std::filesystem::path target;
  std::vector<std::string> lines;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool operator==(const PruneReport&) const = default;
};

struct PruneControl {
  // The present, for the sweep's cut-off; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> now;
  // Asked before every removal; true ends the job there. Empty: never.
  std::function<bool()> stop;
};

// The tidy over `folders` in order; the reports of the folders that changed.
std::vector<PruneReport> prune_cache_folders(const std::vector<std::filesystem::path>& folders,
                                             const PruneControl& control = {});
// The same over the workspace's cache folders (list_swarm_targets).
std::vector<PruneReport> prune_build_cache(const std::filesystem::path& workspace_root,
                                           const PruneControl& control = {});

// Whether a tidy is due at `now`: the first folder whose marker is missing,
// not a regular file, dated after `now` or older than 7 days makes it due.
bool build_cache_tidy_due(const std::vector<std::filesystem::path>& folders,
                          std::chrono::system_clock::time_point now);

// The operator's notice for a job's reports; none when they reclaimed 0 bytes
// (even with files counted).
std::optional<std::string> build_cache_notice(const std::vector<PruneReport>& reports);

}  // namespace vessarin::shell
