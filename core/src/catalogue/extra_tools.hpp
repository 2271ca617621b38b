// The tools a turn offers after the built-in catalogue: those of the
// workspace's MCP servers and of its project extensions. Each comes from its
// typed source, the engine's MCP client and extension host; without a source
// (neither is built yet) a turn offers none of its tools. A delegated run
// offers none; while deferral holds the deferred tools back the MCP servers'
// tools wait with them, and in plan mode only the MCP tools that look
// read-only are offered.
#pragma once

#include <filesystem>
#include <vector>

#include "agent/model/tool_definition.hpp"
#include "util/json.hpp"

namespace vessarin::tools {
class McpClient;
class ExtensionHost;
struct ExternalToolDefinition;
}  // namespace vessarin::tools

namespace vessarin::catalogue {

struct ExtraToolSources {
  const tools::McpClient* mcp = nullptr;              // null: no MCP server tools
  const tools::ExtensionHost* extensions = nullptr;   // null: no extension tools
};

// One outside tool in the chat-completions shape; a schema that is not a JSON
// object gives the tool no parameters ({}).
Json external_tool_definition(const tools::ExternalToolDefinition& tool);

// The MCP server tools a run's turn offers: none without a client or for a
// delegated run; none while deferral is in force (`lazy_tools_enabled`) and
// the run has not unlocked the deferred tools, which they wait with; else
// the client's tools of the workspace's enabled servers in its order, in plan
// mode only those the client finds read-only by their name (or description,
// the hint: `tools::is_read_shaped_mcp_tool`).
std::vector<Json> mcp_tools_for_run(const tools::McpClient* mcp, const std::filesystem::path& workspace_root,
                                    bool plan_mode, bool delegated, bool deferred_unlocked);

// The agent tools of the workspace's installed extensions; none without a
// host, and in plan mode none that runs a shell command.
std::vector<Json> extension_tool_definitions(const tools::ExtensionHost* extensions,
                                             const std::filesystem::path& workspace_root, bool plan_mode = false);

// What a turn offers after the built-in catalogue for the run's options of
// this turn: the MCP server tools, then (for a run that is not delegated) the
// extension tools.
std::vector<Json> extra_tool_definitions(const ExtraToolSources& sources, const std::filesystem::path& workspace_root,
                                         const agent::ToolCatalogueOptions& options, bool delegated);

}  // namespace vessarin::catalogue
