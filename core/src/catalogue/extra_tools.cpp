#include "catalogue/extra_tools.hpp"

#include <nlohmann/json.hpp>

#include "agent/tool_definition.hpp"
#include "tools/extension_services.hpp"
#include "tools/mcp_services.hpp"

namespace vessarin::catalogue {

Json external_tool_definition(const tools::ExternalToolDefinition& tool) {
  agent::ToolDefinition definition{tool.name, tool.description, Json::object()};
  if (auto schema = json::parse(tool.input_schema); schema && schema->is_object()) {
    definition.parameters = std::move(*schema);
  }
  return definition.to_json();
}

std::vector<Json> extra_tool_definitions(const ExtraToolSources& sources, const std::filesystem::path& workspace) {
  std::vector<Json> out;
  const auto add = [&out](const std::vector<tools::ExternalToolDefinition>& tools) {
    for (const tools::ExternalToolDefinition& tool : tools) out.push_back(external_tool_definition(tool));
  };
  if (sources.mcp != nullptr) add(sources.mcp->offered_tools(workspace));
  if (sources.extensions != nullptr) add(sources.extensions->offered_tools(workspace));
  return out;
}

}  // namespace vessarin::catalogue
