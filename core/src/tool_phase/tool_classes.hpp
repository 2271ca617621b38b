// The classes of tool names the tool phase decides on, read from the tool
// table: which calls change the workspace, which calls do a mission's actual
// work (and are therefore watched for repetition), and which calls need a
// claimed mission. Names are
// compared exactly as the model sent them: a misspelt or aliased name is not
// work the mission card can account for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vessarin::tool_phase {

// The tools whose risk is editing files or running shell commands (Edit,
// Bash, Write, MultiEdit, ApplyPatch, EditSymbol).
bool is_workspace_changing_tool(std::string_view name);

// The workspace-changing tools and the tools the table marks as
// investigation (Read, Grep, ...).
// Mission and campaign tools are not work in this sense.
bool is_work_tool(std::string_view name);

// A workspace-changing call, or a MissionTodos call that names no mission
// ("mission_id", "missionId" or "id"): the run needs a claimed mission first.
bool starts_mission_work(std::string_view name, const Json& args);

// (mission id, checklist arguments as compact JSON) of a MissionTodos call.
struct TodosKey {
  std::string mission_id;
  std::string arguments;
  bool operator==(const TodosKey&) const = default;
};

// Both present and equal byte for byte.
bool same_todos_call(const std::optional<TodosKey>& a, const std::optional<TodosKey>& b);

}  // namespace vessarin::tool_phase
