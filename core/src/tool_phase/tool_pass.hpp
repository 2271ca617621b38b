// The tool phase of one turn: the reply's tool calls, checked, counted,
// guarded and carried out one after another, each answered by exactly one
// Tool message so the next request pairs every call with a result.
//
// Per call: stop check, argument preparation, the MissionTodos duplicate and
// identical-call guards, "tool-start", mission bookkeeping (with the
// automatic claim of an unplanned mission), the PreToolUse hooks, then the
// call itself (Handoff, AskUser and Delegate are carried out here; everything
// else through `run_tool_call`), then skill hints, the PostToolUse hooks,
// "tool-done", the side slots, the Tool message and the edit and mission
// bookkeeping. After the last call: the stale mission card counter, the
// hand-off and the harness nudge.
//
// Two or more Delegate calls of a lead reply run first, together, as a swarm
// (tool_phase/delegation.hpp); their Tool messages come in the order the
// sub-runs finish, and the pass then runs the reply's other calls.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/model/agent_log.hpp"
#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "agent/model/run.hpp"
#include "agent/model/run_context.hpp"
#include "brain/base/progression_services.hpp"
#include "tool_phase/call_guards.hpp"
#include "tool_phase/phase_seams.hpp"
#include "tool_phase/run_tool_call.hpp"

namespace vessarin::tool_phase {

inline constexpr std::size_t kToolMessageBudgetChars = 60000;
inline constexpr std::uint32_t kMaxHarnessNudges = 3;
// A delegated run stops calling tools when its count would reach this.
inline constexpr std::uint64_t kDelegatedToolBudget = 26;
inline constexpr std::string_view kToolBudgetText =
    "You have reached the delegated subtask tool budget. Stop calling tools now and write the best concise report "
    "you can from what you already inspected: key findings, exact file:line references when known, uncertainty if "
    "any, and a concrete recommendation for the lead.";

inline constexpr std::string_view kNoDelegationText =
    "[error] Delegation is only available to the lead agent; sub-agents cannot delegate further.";
inline constexpr std::string_view kLeadOnlyHandoffText = "[error] Only the lead agent can hand off the mission.";
inline constexpr std::string_view kNoHandoffAgentText = "[error] No agent on the roster to hand off to.";

// The tool phase's own memory across the turns of a run, kept in the run's
// slots. The counters the turn loop and the closeout read as well (calls so
// far, edits, auto-continue off, the report-only phase, closeout asked) are
// the run's own (`agent::Run`).
struct ToolPhaseState {
  GuardState guards;
  std::uint32_t stale_passes = 0;
  std::uint32_t harness_nudges = 0;
  std::set<std::string> announced_skills;
};

// Everything the phase reaches outside the run.
struct ToolPhaseServices {
  ToolCallServices calls;
  MissionServices missions;
  RosterSeams roster;
  HookSeams hooks;
  DelegateRunner run_delegate;
  // The logical processor count the swarm's parallelism cap is taken from;
  // empty: the machine's own.
  std::function<unsigned()> processor_count;
  // The installed skills, whose path patterns give the skill hints of edits;
  // null: no skills store, no hints.
  const brain::ProgressionServices* skills = nullptr;
  const Clock* clock = nullptr;  // operator questions, mission columns; null: the system clock
};

struct ToolPassInput {
  const std::vector<agent::ToolCall>& calls;
  std::optional<std::string> finish_reason;
  const RunContext& ctx;
  const EventSink& sink;
  agent::Conversation& conversation;
  const agent::AgentLog* log = nullptr;  // null: nothing logged
  std::string_view run_label = "main";
  std::string_view prompt;  // the run's prompt (for an unplanned mission)
  bool delegated = false;   // a delegated sub-run: the tool budget applies
};

enum class ToolPassNext {
  NextTurn,     // the calls were answered; the next turn starts
  FinalAnswer,  // no valid call and the reply was cut at the token cap
  HandedOff,    // a Handoff succeeded: the run ends with "handed-off"
};

// Runs the reply's calls for `run`: its counters are updated here (a
// delegated run reaching its tool budget enters the report-only phase and
// counts its closeout as asked; the third stale-card nudge switches mission
// auto-continue off), and the phase's memory is its `ToolPhaseState` slot.
ToolPassNext run_tool_pass(const ToolPassInput& input, agent::Run& run, const ToolPhaseServices& services);

// The skill hint appended to a successful edit's result.
std::string skill_hint_text(std::string_view skill, std::string_view path);

}  // namespace vessarin::tool_phase
