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

#include "agent/tool_definition.hpp"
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

// What of the turn decides which outside tools it offers.
struct ExtraToolTurn {
  bool plan_mode = false;
  bool delegated = false;
  // Deferral is in force and the run has not unlocked the deferred tools.
  bool deferred_locked = false;
};

// The turn as the catalogue options of the run and `lazy_tools_enabled` give it.
ExtraToolTurn extra_tool_turn(const agent::ToolCatalogueOptions& options, bool delegated);

// One outside tool in the chat-completions shape; a schema that is not a JSON
// object gives the tool no parameters ({}).
Json external_tool_definition(const tools::ExternalToolDefinition& tool);

// The MCP servers' tools of `workspace`, then its extensions' tools, each in
// the chat-completions shape, in the order their sources list them, less
// those `turn` holds back. In plan mode an MCP tool passes when its name (or
// its description, the hint) reads as read-only (`tools::is_read_shaped_mcp_tool`).
std::vector<Json> extra_tool_definitions(const ExtraToolSources& sources, const std::filesystem::path& workspace,
                                         const ExtraToolTurn& turn = {});

}  // namespace vessarin::catalogue
