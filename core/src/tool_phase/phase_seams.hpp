// What the tool phase reaches in neighbouring areas that are not all built
// yet: the mission board, the agent roster, delegation, path-matched skills
// and the operator's hooks. Each seam is a std::function; an empty one means
// "that service is not there" and the phase behaves as with nothing to find
// (no mission, no roster agent, no skills, no hooks).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events.hpp"
#include "agent/run_context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::tool_phase {

using agent::EventSink;
using agent::RunContext;

// A mission as the phase reports it (the Mission event).
struct MissionCard {
  std::string id;
  std::string title;
  std::string column_label;  // "Hailing", "Assigned", "In progress", ...
};

struct MissionSeams {
  // The mission a Mission tool call refers to: named by its arguments, else
  // the session's claimed mission; nothing when neither; an error when the
  // lookup failed (the call is then treated as having no mission).
  std::function<Result<std::optional<std::string>>(const RunContext& ctx, const Json& args)> mission_for_call;
  // The mission whose live claim belongs to the session, if any.
  std::function<std::optional<std::string>(const std::filesystem::path& root, std::string_view session_id)>
      find_claimed_mission;
  // Creates a mission from the prompt (an error text for a blank prompt) and
  // returns its id. Called with the brain write lock held.
  std::function<Result<std::string>(const std::filesystem::path& project_root, std::string_view prompt)>
      create_mission_from_prompt;
  // Claims a mission for a session and agent for `lease_seconds` and returns
  // the claimed mission. Called with the brain write lock held when the phase
  // holds it (the lock is re-entrant).
  std::function<Result<MissionCard>(const std::filesystem::path& root, std::string_view mission_id,
                                    std::string_view session_id, std::string_view agent_id,
                                    std::string_view agent_name, std::uint64_t lease_seconds)>
      claim_mission;
  // Sends the mission's Mission and Todos events (nothing for an unknown id).
  std::function<void(const EventSink& sink, const std::filesystem::path& root, std::string_view mission_id)>
      publish_mission_card;
  // The stale-card nudge text for the run's claimed mission, if one is due.
  std::function<std::optional<std::string>(const RunContext& ctx)> checklist_harness_nudge;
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

// Names of the installed skills whose paths match a workspace path.
using SkillsForPath =
    std::function<std::vector<std::string>(const std::filesystem::path& workspace_root, std::string_view path)>;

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
