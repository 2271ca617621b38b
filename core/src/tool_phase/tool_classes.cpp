#include "tool_phase/tool_classes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace vessarin::tool_phase {
namespace {

constexpr std::array<std::string_view, 6> kWorkspaceChanging = {"Edit",      "Bash",       "Write",
                                                                "MultiEdit", "ApplyPatch", "EditSymbol"};

constexpr std::array<std::string_view, 19> kInvestigation = {
    "Read",        "Grep",          "Glob",         "Symbols",         "Callers",         "Callees",
    "Delegate",    "SkillRead",     "ReadSymbol",   "CodeSearch",      "Definition",      "References",
    "BrainSearch", "Diagnostics",   "ChangeImpact", "MemoryRecall",    "VessarinPrepare", "DocumentSymbols",
    "WorkspaceSymbols"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool is_workspace_changing_tool(std::string_view name) { return contains(kWorkspaceChanging, name); }

bool is_work_tool(std::string_view name) { return is_workspace_changing_tool(name) || contains(kInvestigation, name); }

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
