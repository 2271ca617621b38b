// The run request of `vessarin-agent run`: the one every operator run starts
// from (agent/run_start/run_request.hpp), with the driver's own part.
#pragma once

#include <filesystem>
#include <optional>

#include "agent/providers/route.hpp"
#include "agent/run_start/run_request.hpp"
#include "driver_args.hpp"
#include "settings/settings.hpp"

namespace vessarin::driver {

// Whether the command line's provider is served by a sign-in (the ChatGPT
// sign-in, the Copilot CLI) rather than an API route.
bool codex_route(const DriverArgs& args);
bool copilot_route(const DriverArgs& args);

// The request for `args` over the operator's `settings`, as `identity`, in
// `project_root` and `workspace_root` (absolute), on `api_route` (none for
// the sign-in routes). The driver's part: the command line's sandbox,
// command approval, turn limit, campaign ownership (when given) and route;
// and what a run without a window leaves out: no first-edit gate or edit
// review, no question timeout, no CI auto-fix, and team-memory publication
// as the setting's default.
agent::run_start::RunStartRequest run_request(const DriverArgs& args, const settings::Settings& settings,
                                              agent::run_start::RunIdentity identity,
                                              std::filesystem::path project_root,
                                              std::filesystem::path workspace_root,
                                              std::optional<agent::providers::ApiRoute> api_route);

}  // namespace vessarin::driver
