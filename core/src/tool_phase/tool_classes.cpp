#include "tool_phase/tool_classes.hpp"

#include <nlohmann/json.hpp>

#include "tools/base/tool_table.hpp"

namespace vessarin::tool_phase {
namespace {

// The descriptor of an exact tool name, or null.
const tools::ToolDescriptor* tool(std::string_view name) { return tools::find_tool(name); }

}  // namespace

bool is_workspace_changing_tool(std::string_view name) {
  const tools::ToolDescriptor* called = tool(name);
  return called != nullptr &&
         (called->risk == tools::ToolRisk::EditsFiles || called->risk == tools::ToolRisk::RunsCommands);
}

bool is_work_tool(std::string_view name) {
  const tools::ToolDescriptor* called = tool(name);
  return is_workspace_changing_tool(name) || (called != nullptr && called->has(tools::kInvestigation));
}

bool starts_mission_work(std::string_view name, const Json& args) {
  if (is_workspace_changing_tool(name)) return true;
  if (name != "MissionTodos") return false;
  if (!args.is_object()) return true;
  return !args.contains("mission_id") && !args.contains("missionId") && !args.contains("id");
}

bool same_todos_call(const std::optional<TodosKey>& a, const std::optional<TodosKey>& b) {
  return a.has_value() && b.has_value() && *a == *b;
}

}  // namespace vessarin::tool_phase
