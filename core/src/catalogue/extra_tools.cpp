#include "catalogue/extra_tools.hpp"

#include <nlohmann/json.hpp>

#include "agent/tool_definition.hpp"
#include "catalogue/catalogue.hpp"
#include "tools/extension_services.hpp"
#include "tools/mcp_services.hpp"
#include "tools/tool_names.hpp"

namespace vessarin::catalogue {

Json external_tool_definition(const tools::ExternalToolDefinition& tool) {
  agent::ToolDefinition definition{tool.name, tool.description, Json::object()};
  if (auto schema = json::parse(tool.input_schema); schema && schema->is_object()) {
    definition.parameters = std::move(*schema);
  }
  return definition.to_json();
}

ExtraToolTurn extra_tool_turn(const agent::ToolCatalogueOptions& options, bool delegated) {
  return ExtraToolTurn{options.plan_mode, delegated, lazy_tools_enabled() && !options.deferred_unlocked};
}

std::vector<Json> extra_tool_definitions(const ExtraToolSources& sources, const std::filesystem::path& workspace,
                                         const ExtraToolTurn& turn) {
  std::vector<Json> out;
  if (turn.delegated) return out;
  if (sources.mcp != nullptr && !turn.deferred_locked) {
    for (const tools::ExternalToolDefinition& tool : sources.mcp->offered_tools(workspace)) {
      if (turn.plan_mode && !tools::is_read_shaped_mcp_tool(tool.name, tool.description)) continue;
      out.push_back(external_tool_definition(tool));
    }
  }
  if (sources.extensions != nullptr) {
    for (const tools::ExternalToolDefinition& tool : sources.extensions->offered_tools(workspace)) {
      out.push_back(external_tool_definition(tool));
    }
  }
  return out;
}

}  // namespace vessarin::catalogue
