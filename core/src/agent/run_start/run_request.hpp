// The request every operator run starts from, in both programs: the window's
// chats and the headless driver build it here from the operator's settings,
// then add only their own part (the window its route, sink, cells and
// thread; the driver its command line).
#pragma once

#include <filesystem>
#include <string>

#include "agent/model/run_context.hpp"
#include "agent/run_start/run_start.hpp"
#include "settings/settings.hpp"

namespace vessarin::agent::run_start {

// The run's sandbox as the settings name it.
SandboxMode sandbox_mode_of(settings::SandboxMode mode);

// The request for `prompt` as `identity`, working in `workspace_root` (a
// worktree or the project root) for `project_root` (brain, missions,
// hand-off) in permission `mode`: the mode's read-only and full-access
// switches, delegation on, and what the settings decide for a run (mission
// auto-continue, command approval, the first-edit gate and edit review of
// the mode, the quality gate, team-memory publication, campaign ownership,
// CI auto-fix, the question timeout, the sandbox). No route, no sink, no
// cells: those are the caller's.
RunStartRequest request_from(const settings::Settings& settings, RunIdentity identity, std::string prompt,
                             std::filesystem::path project_root, std::filesystem::path workspace_root,
                             settings::PermissionMode mode);

}  // namespace vessarin::agent::run_start
