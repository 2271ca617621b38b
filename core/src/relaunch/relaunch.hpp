// Self-rebuild and relaunch: where the rebuilt program lands, and starting
// the restarter that replaces this process with it. The steps that save the
// run's place live in restart_campaign.hpp and restart_handoff.hpp.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Restart hand-off (and the mission board interface, with the team outbox: `TeamPublicationProposal`,
// `PublishReport`, `CreditEvent`, the pure `team_publish_policy`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "relaunch/mission_board.hpp"
#include "relaunch/restart_campaign.hpp"
#include "relaunch/restart_handoff.hpp"
#include "util/result.hpp"

namespace vessarin::relaunch {

// The build folder of the next program: "build-next" beside the source
// tree's ordinary "build" folder, so a rebuild never disturbs the build the
// running program came from.
std::filesystem::path next_build_dir(const std::filesystem::path& source_tree);
// The program inside such a build folder: "bin/vessarin".
std::filesystem::path next_build_exe(const std::filesystem::path& build_dir);

// The restarter's command line: `self_exe` --relaunch --wait-pid <pid>
// --start <program> --workspace <workspace>.
std::vector<std::string> restarter_command_line(const std::filesystem::path& self_exe, std::uint32_t pid,
                                                const std::filesystem::path& program,
                                                const std::filesystem::path& workspace);

// The path of the running program ("current_exe: {error}" when it cannot be read).
Result<std::filesystem::path> current_exe();

// Starts this program as the restarter, fully detached, and does not wait:
// it waits for `pid` to end and then starts `program` on `workspace`. The
// pid it returns can be given to platform::end_restarter at once.
// Failures: "current_exe: {error}" or "spawn restarter: {error}".
Result<std::uint32_t> spawn_restarter(std::uint32_t pid, const std::filesystem::path& program,
                       const std::filesystem::path& workspace);

}  // namespace vessarin::relaunch
