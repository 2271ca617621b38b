// The two heavy steps of a self-restart: building this program's source tree
// into its sibling build folder with CMake, and staging the built program in
// the per-user data folder, where the restarter starts it from.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/cancel.hpp"
#include "util/result.hpp"

namespace vessarin::app_control {

namespace stdfs = std::filesystem;

// Characters of the build's output quoted when it fails (the last ones).
inline constexpr std::size_t kBuildTailChars = 1200;
// Staged programs kept from earlier restarts beside the new one.
inline constexpr std::size_t kStagedKept = 3;

// True when `folder` holds CMakeLists.txt, app/CMakeLists.txt and
// core/CMakeLists.txt, each a regular file: the layout of this program's tree.
bool is_source_root(const stdfs::path& folder);

// "exit code: N", or "signal: N" for a build killed by a signal.
std::string exit_status_text(std::optional<int> exit_code, std::optional<int> signal);

// Configures <source>/build-next when it holds no CMake cache yet, then runs
// `cmake --build <source>/build-next --target vessarin`, polling `cancel`
// every `poll`; on a stop the build's whole process group is killed. Returns
// the built program (<build-next>/bin/vessarin). Output is read while the
// build runs so a chatty build never stalls on a full pipe.
Result<stdfs::path> build_next_program(const stdfs::path& source_root, const CancelFlag& cancel,
                                       std::chrono::milliseconds poll = std::chrono::milliseconds(200));

// <data>/run: the staging folder of relaunched programs.
stdfs::path staging_dir(const stdfs::path& data_dir);

// The staged programs in `dir` ("vessarin-" followed by at least one more
// character), sorted by path: oldest first, since the names carry the time.
std::vector<stdfs::path> staged_programs(const stdfs::path& dir);

// Copies `program` to <data>/run/vessarin-<now_ms> (executable), first
// deleting the oldest staged programs so that at most kStagedKept remain.
// `data_dir` nullopt or empty: "cannot resolve Vessarin data dir".
Result<stdfs::path> stage_program(const stdfs::path& program, const std::optional<stdfs::path>& data_dir,
                                  std::int64_t now_ms);

}  // namespace vessarin::app_control
