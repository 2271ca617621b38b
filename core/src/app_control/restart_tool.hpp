// RestartVessarin: rebuild this program from the operator's configured source
// tree and relaunch the window into the new build, after the run's closeout is
// on disk.
//
// Safety: the run's approval gate puts every RestartVessarin call to the
// operator before this body runs (the tool phase's gate table holds the row).
// The body itself refuses where that approval cannot have happened (no
// operator) and in OS-sandbox runs, whose commands must stay contained. It
// builds only the folder named by the `self_rebuild_source_root` setting,
// never a tree it happens to find near the workspace.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "relaunch/mission_board.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::app_control {

namespace stdfs = std::filesystem;

// The settings key naming the source tree RestartVessarin may build.
inline constexpr std::string_view kSourceRootSetting = "self_rebuild_source_root";

// The configured source tree: the key's text in the per-user settings.json,
// trimmed; nullopt when the file or the key is missing or blank.
std::optional<stdfs::path> configured_source_root();
std::optional<stdfs::path> configured_source_root_in(const stdfs::path& settings_json);

// Everything outside the run the tool touches. The engine builds one for the
// program (system_restart_deps); tests replace any part.
struct RestartDeps {
  std::function<std::optional<stdfs::path>()> source_root;  // the setting
  // The mission board the restart checkpoints through and whose
  // `find_claimed_mission` names the session's mission. Without one there
  // are no campaigns to arm, no claimed mission, and checkpoints fail with
  // "no mission board".
  std::shared_ptr<relaunch::MissionBoard> board;
  std::function<std::optional<stdfs::path>()> data_dir;     // per-user data folder
  // Starts the restarter; gives its process id (0: not known).
  std::function<Result<std::uint32_t>(std::uint32_t pid, const stdfs::path& program, const stdfs::path& workspace)>
      spawn_restarter;
  std::uint32_t self_pid = 0;
  const Clock* clock = nullptr;  // nullptr: the system clock
  std::chrono::milliseconds poll{200};
};

// The production wiring around the given board (null: none): the setting,
// the XDG data folder, the real restarter and this process.
RestartDeps system_restart_deps(std::shared_ptr<relaunch::MissionBoard> board);

class WindowLink;

// `window` is the window the call may steer (absent: headless, sub-agent or
// outside caller); the quit for the relaunch is posted there.
tools::ToolOutput restart_vessarin_tool(const Json& args, const agent::RunContext& ctx, const WindowLink& window,
                                        const RestartDeps& deps);

}  // namespace vessarin::app_control
