// The operator's approval gates in front of every tool call of a run. Each
// gate picks its tools by canonical name, asks through `ask_operator` when its
// call needs the operator, and either lets the call go on or refuses it with
// a text that becomes the call's result ("[denied] ..." or "[rejected] ...").
//
// In order:
//   command  Bash and extension tools that run a command: a risky command
//            (risk class) not covered by the operator's allow-list.
//   input    ComputerControl actions that move the mouse or type.
//   restart  RestartVessarin with a rebuild.
//   MCP      McpAdd, McpEnable, McpProbe.
//   lasting  SkillInstall, McpRemove, ExtInstall, AutomationCreate: changes
//            that later runs act on (an installed skill, a removed server,
//            extension commands that become tools, a prompt that runs
//            unattended on a schedule).
//   setting  SetSetting of a setting that changes what the agent may do.
//   edit     file edits under review (every edit, or the run's first).
// Every gate needs an operator channel to ask; without one the gates let the
// call through (the execution entry refuses the MCP and lasting-change tools
// outright, and the tool bodies what else must not run unattended), except
// that a permission-changing SetSetting is refused outright: nobody would
// ever see that the agent widened its own permissions. Full access skips
// every gate but the edit review (the operator chose to review edits
// separately from the permission mode).
#pragma once

#include <string>
#include <string_view>

#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "tool_phase/approval_texts.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::tools {
class ToolRegistry;
}

namespace vessarin::tool_phase {

using agent::EventSink;
using agent::RunContext;

// What the gates reach outside the call: the operator's allow-list, the tool
// registry (to find the command an extension tool runs) and the clock of the
// operator questions.
struct GateServices {
  AllowListStore allowlist = default_allowlist_store();
  const tools::ToolRegistry* registry = nullptr;  // null: no registry (no tools run)
  const Clock* clock = nullptr;                   // null: the system clock
};

struct GateDecision {
  bool approved = true;
  std::string text;  // the refusal text when not approved
  bool operator==(const GateDecision&) const = default;
};

// Runs the gates in order for one call; `name` as called (aliases allowed),
// `args` the parsed arguments. Never fails on arguments.
GateDecision approve_tool_call(const RunContext& ctx, const EventSink& sink, std::string_view call_id,
                               std::string_view name, const Json& args, const GateServices& services = {});

// ComputerControl actions that only look (no operator needed): screenshot, zoom, wait.
bool is_desktop_input_action(std::string_view action);

}  // namespace vessarin::tool_phase
