// The tool bodies that steer the desktop window for the operator. Each checks
// its arguments, then posts one request to the window's slot in the run
// context; runs without a window (headless, delegated) get a plain notice
// after the same checks and post nothing. No body waits for the window: a
// success text says what was asked, not what happened.
#pragma once

#include "app_control/operator_ask.hpp"
#include "tools/execute_tool.hpp"

namespace vessarin::app_control {

using tools::ToolOutput;
using agent::RunContext;

ToolOutput describe_app_tool(const Json& args, const RunContext& ctx);
ToolOutput open_panel_tool(const Json& args, const RunContext& ctx);
ToolOutput show_coach_mark_tool(const Json& args, const RunContext& ctx);
ToolOutput start_guide_tool(const Json& args, const RunContext& ctx);
ToolOutput start_tour_tool(const Json& args, const RunContext& ctx);
ToolOutput dismiss_guide_tool(const Json& args, const RunContext& ctx);

// With a `prompt`, work is queued in another project only after the operator
// agreed through `ask` (an empty asker, or a run without an operator, refuses).
ToolOutput open_project_tool(const Json& args, const RunContext& ctx, const OperatorAsker& ask);

// Settings that need the operator are changed only in runs where the approval
// gate put the change to the operator before this body runs; the body refuses
// them where no operator can answer, and refuses the permission and sandbox
// settings in full-access runs (the gate does not ask there).
ToolOutput set_setting_tool(const Json& args, const RunContext& ctx);

// The keys SetSetting changes without approval and with it, in list order.
extern const std::vector<std::string_view> kDirectSettingKeys;
extern const std::vector<std::string_view> kApprovalSettingKeys;
// True for a key the operator must approve (an approval gate asks for it).
bool setting_needs_approval(std::string_view key);

}  // namespace vessarin::app_control
