/*
 * Turns the tools of outside sources into the JSON definitions a turn offers, keeping no state
 * between calls. `extra_tool_definitions` joins the two lists, MCP tools first and extension tools
 * after, and both lists pass each tool through `external_tool_definition`, so they share one
 * shape. The rules differ by source: deferral holds back only MCP tools, and the plan-mode filter
 * for these is left to the client, while extension tools are filtered here. A delegated run ends
 * with an empty list.
 */
#include "catalogue/extra_tools.hpp"

#include <nlohmann/json.hpp>

#include "agent/model/tool_definition.hpp"
#include "catalogue/catalogue.hpp"
#include "tools/base/extension_services.hpp"
#include "tools/base/mcp_services.hpp"

namespace vessarin::catalogue {

Json external_tool_definition(const tools::ExternalToolDefinition& tool) {
  // Parameters start as an empty object, so a schema that is rejected below still leaves the tool
  // offered, with `{}` in place of its parameters.
  agent::ToolDefinition definition{tool.name, tool.description, Json::object()};
  // Both tests are needed: text that does not parse gives no value to look at, and text such as
  // `[1]` parses but is no object. Either way the `{}` set above stays; `{"type":"object"}` passes
  // both and replaces it.
  if (auto schema = json::parse(tool.input_schema); schema && schema->is_object()) {
    definition.parameters = std::move(*schema);
  }
  return definition.to_json();
}

// The checks run from cheapest to dearest, and the client is asked for its tools only when all of
// them pass. An empty result therefore does not tell the caller which check stopped it.
std::vector<Json> mcp_tools_for_run(const tools::McpClient* mcp, const std::filesystem::path& workspace_root,
                                    bool plan_mode, bool delegated, bool deferred_unlocked) {
  std::vector<Json> out;
  // The null test has to come before the call through `mcp` in the loop below.
  if (mcp == nullptr || delegated) return out;
  // With deferral on, the list stays empty until `deferred_unlocked` is true, which
  // `run_load_tools` sets in the run's catalogue options; a later turn built from those options
  // then gets past this line. With deferral off, the flag makes no difference.
  if (lazy_tools_enabled() && !deferred_unlocked) return out;
  // `plan_mode` goes to the client, which picks the tools for that mode, so nothing is filtered in
  // this loop and the client's order is kept.
  for (const tools::ExternalToolDefinition& tool : mcp->offered_tools(workspace_root, plan_mode)) {
    out.push_back(external_tool_definition(tool));
  }
  return out;
}

// Takes no delegated flag and does not look at deferral. `extra_tool_definitions` returns before
// calling this for a delegated run, so any other caller has to make that check itself.
std::vector<Json> extension_tool_definitions(const tools::ExtensionHost* extensions,
                                             const std::filesystem::path& workspace_root, bool plan_mode) {
  std::vector<Json> out;
  if (extensions == nullptr) return out;
  for (const tools::ExternalToolDefinition& tool : extensions->offered_tools(workspace_root)) {
    // Here the plan-mode filter is applied per tool, since `offered_tools` of the extension host
    // is not told the mode. Of three tools with one marked `runs_command`, plan mode offers two
    // and a normal turn all three, in the host's order.
    if (plan_mode && tool.runs_command) continue;
    out.push_back(external_tool_definition(tool));
  }
  return out;
}

std::vector<Json> extra_tool_definitions(const ExtraToolSources& sources, const std::filesystem::path& workspace_root,
                                         const agent::ToolCatalogueOptions& options, bool delegated) {
  // `delegated` is passed on as well as tested below, because `mcp_tools_for_run` applies it on
  // its own; for a delegated run `out` is already empty when the next line returns it.
  std::vector<Json> out =
      mcp_tools_for_run(sources.mcp, workspace_root, options.plan_mode, delegated, options.deferred_unlocked);
  if (delegated) return out;
  // Extension tools are added whether or not deferral holds the MCP tools back, so a turn that has
  // not unlocked them can still offer a list made up of extension tools alone. The loop moves each
  // definition out of a temporary vector that lives until the loop ends. Names are not compared,
  // so a name offered by both sources appears twice.
  for (Json& tool : extension_tool_definitions(sources.extensions, workspace_root, options.plan_mode)) out.push_back(std::move(tool));
  return out;
}

}  // namespace vessarin::catalogue
