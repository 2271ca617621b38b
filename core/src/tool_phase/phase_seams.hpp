// What the tool phase reaches in neighbouring areas: the mission board, the
// installed skills, the agent roster, delegation and the operator's hooks.
// The mission board and the skills store are the engine's typed services,
// held by pointer (null: that service is absent, and the phase behaves as with
// nothing to find: no mission, no card, no nudge, no skill hint). The roster
// and hook seams are filled from the run's own roster and kept hooks; an
// empty one means the run has none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "relaunch/mission_board.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::tool_phase {

using agent::EventSink;
using agent::RunContext;

// The mission board as the phase uses it: the mission of a Mission tool call
// (named by its arguments, else the session's claim), the automatic claim of
// an unplanned mission, the hand-off's claim, the mission card after mission
// calls and the stale-card nudge.
struct MissionServices {
  std::shared_ptr<relaunch::MissionBoard> board;  // null: no mission board
};

// A roster agent as delegation and hand-off read it.
struct RosterAgent {
  std::string id;
  std::string display_name;
  std::string class_slug;  // "architect", "engineer", "scribe", "auditor", "scout"
  Json record;             // the roster record as stored with the agent's card keys (sent in the Roster event)
};

struct RosterSeams {
  // The roster of a folder, in stored order (an unreadable roster is empty).
  std::function<std::vector<RosterAgent>(const std::filesystem::path& root)> load_agents;
  // The mission engine's choice of agent for a task text.
  std::function<std::optional<RosterAgent>(const std::filesystem::path& root, std::string_view task)>
      best_fit_agent_for_task;
  // Counts a run for the agent.
  std::function<void(const std::filesystem::path& root, std::string_view agent_id)> record_agent_run;
};

// Runs one delegated sub-agent for a Delegate call: its report, or an error
// text. `sink` forwards the sub-run's progress and questions to the lead.
using DelegateRunner = std::function<Result<std::string>(std::string_view call_id, const Json& args,
                                                         const RunContext& ctx, const EventSink& sink)>;

// What the PreToolUse stage of the operator's hooks decided for a call.
struct PreToolHookOutcome {
  std::optional<std::string> block;     // the call must not run: the reason
  std::optional<std::string> approval;  // the operator must approve: the reason
  std::vector<std::string> warnings;
};
struct PostToolHookOutcome {
  std::vector<std::string> feedback;  // appended to the result as "[hook] ..."
  std::vector<std::string> warnings;
};

struct HookSeams {
  std::function<PreToolHookOutcome(std::string_view name, const Json& args, const RunContext& ctx)> pre_tool_use;
  std::function<PostToolHookOutcome(std::string_view name, const Json& args, std::string_view result,
                                    const RunContext& ctx)>
      post_tool_use;
  // How many PreMissionComplete hooks are configured.
  std::function<std::size_t(const RunContext& ctx)> count_pre_mission_complete;
};

}  // namespace vessarin::tool_phase
