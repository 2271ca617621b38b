// The default wiring of a run: which real part of the engine fills each seam
// of the turn loop (core/src/agent/loop/run_seams.hpp). This is the one place
// where the loop, the tool phase, the catalogue, context upkeep and the hooks
// meet; none of them includes another.
//
// A part that is not built yet is an optional typed service here (the
// mission upkeep, the edit diagnostics, the checkpoint commit, the
// maintenance model, the sleep-time memory work), null until it is; the loop
// skips the steps of an absent one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/loop/run_seams.hpp"
#include "catalogue/brain_definitions.hpp"
#include "workspace/accepted_files.hpp"

namespace vessarin::tools {
class ToolRegistry;
class McpClient;
class ExtensionHost;
}
namespace vessarin::jobs {
class JobTable;
}
namespace vessarin::brain {
struct ProgressionServices;
class MaintenanceModel;
class SleepTimeMemory;
}
namespace vessarin::relaunch {
class MissionBoard;
}
namespace vessarin::brain::missions {
class MissionEngine;
}
namespace vessarin::agent::roster {
struct RosterServices;
}
namespace vessarin::avatars {
class AvatarCache;
}
namespace vessarin::mission_board {
class RouterProfiles;
}

namespace vessarin::engine {

// The engine services the run wiring reaches.
struct RunWiring {
  const tools::ToolRegistry* registry = nullptr;  // required: the tool phase runs every call through it
  jobs::JobTable* jobs = nullptr;                 // background-job notices; null: none are reported
  // The brain tools' definitions for the catalogue; empty: no brain tools are
  // offered. The engine's default offers those whose bodies are built
  // (`default_brain_definitions`).
  catalogue::BrainDefinitionsSource brain_definitions;
  // The tool phase's mission board (a call's mission target, the automatic
  // claim, the mission card, the stale-card nudge); null: no mission board.
  std::shared_ptr<relaunch::MissionBoard> mission_board;
  // The agent roster Handoff and Delegate find agents in and count runs on;
  // null: no roster. The picture cache fills the Roster event's cards.
  std::shared_ptr<const agent::roster::RosterServices> roster;
  std::shared_ptr<avatars::AvatarCache> avatars;
  // The roster profiles the best fit for a task is ranked with; null: built
  // for each ranking.
  mission_board::RouterProfiles* router_profiles = nullptr;
  // A delegated sub-agent's briefing for its task, rendered as untrusted
  // context, with what it recalled recorded in the brain; empty: sub-agents
  // get no briefing.
  std::function<std::string(const std::filesystem::path& workspace, std::string_view task)> delegate_briefing;
  // The logical processor count a swarm's parallelism cap comes from; empty:
  // the machine's.
  std::function<unsigned()> processor_count;
  // The mission engine's run upkeep, the type-check of edited files and the
  // run-end checkpoint commit; null: the closeout skips their steps.
  std::shared_ptr<agent::loop::MissionUpkeep> mission_upkeep;
  std::shared_ptr<agent::loop::EditDiagnostics> edit_diagnostics;
  std::shared_ptr<agent::loop::CheckpointCommitter> checkpoints;
  // The maintenance model a compaction summarises the middle turns with
  // (null: they are cut) and that the memory jobs need, and the sleep-time
  // memory work those jobs run (null: no memory job is attempted).
  std::shared_ptr<brain::MaintenanceModel> maintenance_model;
  std::shared_ptr<brain::SleepTimeMemory> sleep_time;
  // The installed skills whose path patterns give the tool phase's skill
  // hints; null: no hints.
  const brain::ProgressionServices* progression = nullptr;
  // The sources of the tools a turn offers after the built-in catalogue: the
  // workspace's MCP servers and its extensions; null: none of theirs.
  std::shared_ptr<const tools::McpClient> mcp_client;
  std::shared_ptr<const tools::ExtensionHost> extension_host;
  // The acceptances a workspace's MCP server list is read against: a lead
  // run's set-up asks the operator to accept a list with enabled servers
  // that is not accepted yet; none: nothing is asked (no MCP client).
  std::optional<workspace::AcceptedFiles> mcp_acceptances;
  // Tools no catalogue offers: the engine lacks a service they need
  // (engine/capabilities.hpp); and those a delegated run's catalogue does
  // not offer (the window tools too: a sub-run does not steer the window).
  std::vector<std::string> withheld;
  std::vector<std::string> delegated_withheld;
};

agent::loop::ToolPhaseSeams tool_phase_seams(const RunWiring& wiring);  // wire_tool_phase.cpp
agent::loop::CatalogueSeams catalogue_seams(const RunWiring& wiring);   // wire_catalogue.cpp
std::shared_ptr<const agent::loop::ContextUpkeep> context_seams(const RunWiring& wiring);  // wire_context.cpp
agent::loop::HookSeams hook_seams(const RunWiring& wiring);             // wire_hooks.cpp
agent::loop::MissionSeams mission_seams(const RunWiring& wiring);       // wire_missions.cpp
// The mission engine's run upkeep over the board and the engine's background
// jobs (wire_missions.cpp); null without a board or its engine.
std::shared_ptr<agent::loop::MissionUpkeep> board_mission_upkeep(
    std::shared_ptr<relaunch::MissionBoard> board, std::shared_ptr<brain::missions::MissionEngine> engine,
    const jobs::JobTable* jobs);
agent::loop::CloseoutSeams closeout_seams(const RunWiring& wiring);     // wire_closeout.cpp
agent::loop::MemorySeams memory_seams(const RunWiring& wiring);         // wire_memory.cpp

// Every seam of a run filled with this engine's parts.
agent::loop::RunSeams default_run_seams(const RunWiring& wiring);

}  // namespace vessarin::engine
