// The one-line labels of brain tool calls: the tool name and what the call is
// about ("MissionClaim m-17", "CampaignPlan Ship it (3 missions)"). The run log,
// the ToolStart event (transcript, phones) and hook questions show them; the
// tool registry's brain label hands every brain tool call here.
//
// Arguments are read with the one tool-argument reader (util/tool_args.hpp):
// a missing or ill-typed argument reads as empty (or a count of 0), never as
// an error. No state, no files; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vessarin::brain {

// Longest argument text a label shows, in Unicode scalar values; longer texts
// are cut with nothing appended.
inline constexpr std::size_t kLabelArgChars = 60;

// The label of a call of brain tool `name` with arguments `args` (any JSON
// value). Names are matched exactly; any other name (a brain tool name in
// another letter case included) is returned unchanged.
std::string brain_tool_call_label(std::string_view name, const Json& args);

// The mission a call names: the first of `mission_id`, `missionId` and `id`
// whose string is not blank, trimmed of Unicode white space; empty when none.
std::string mission_id_arg(const Json& args);

}  // namespace vessarin::brain
