// The `LoadTools` tool: unlocks the run's deferred tools for the rest of the
// run. Its name belongs to the brain tool set, so the execution entry hands it
// to the brain dispatcher; `register_catalogue_tools` installs a dispatcher
// that answers `LoadTools` itself and passes every other brain tool on to the
// dispatcher registered before it (or to one registered later through
// `set_brain_dispatcher` that wraps this one).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/run_context.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::catalogue {

// Sets the run's shared `deferred_unlocked` cell and, within a run, the run's
// catalogue options of the turn. The first unlock of a run
// answers with a text that begins "Deferred tools unlocked for this run: "
// and names the unlocked groups and tools, less the `withheld` ones (their
// services are absent, so no catalogue offers them); a repeated call answers
// kLoadToolsAlreadyUnlocked. Never fails.
tools::ToolOutput run_load_tools(const tools::ToolCallContext& call, const std::vector<std::string>& withheld = {});

// The `LoadTools` description for a run that is offered, once unlocked,
// exactly the tools for which `offered` is true: each group it announces
// (mission claim/block/release, MCP admin, automations, ..., live UI
// tutorials) only while one of its tools is offered, and of the everyday
// tools already loaded only those offered. With every tool offered it is the
// fixed text of `load_tools_definition()`.
std::string load_tools_description(const std::function<bool(std::string_view)>& offered);

inline constexpr std::string_view kLoadToolsUnlockedPrefix = "Deferred tools unlocked for this run: ";
inline constexpr std::string_view kLoadToolsAlreadyUnlocked =
    "Deferred tools are already unlocked for this run. Call the tool you need immediately \u2014 do not call "
    "LoadTools again.";

// Wraps the registry's brain dispatcher so that `LoadTools` is answered here.
// With no dispatcher registered, other brain tools answer "Unknown tool: X"
// as the entry does when no brain is present. `withheld`: as for run_load_tools;
// `delegated_withheld` in a delegated run (none: `withheld`).
void register_catalogue_tools(tools::ToolRegistry& registry, std::vector<std::string> withheld = {},
                              std::optional<std::vector<std::string>> delegated_withheld = std::nullopt);

}  // namespace vessarin::catalogue
