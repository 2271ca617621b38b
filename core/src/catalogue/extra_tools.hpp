// The tools a turn offers after the built-in catalogue: those of the
// workspace's MCP servers and of its project extensions. Each comes from its
// typed source, the engine's MCP client and extension host; without a source
// (neither is built yet) a turn offers none of its tools.
#pragma once

#include <filesystem>
#include <vector>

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

// The MCP servers' tools of `workspace`, then its extensions' tools, each in
// the chat-completions shape, in the order their sources list them.
std::vector<Json> extra_tool_definitions(const ExtraToolSources& sources, const std::filesystem::path& workspace);

}  // namespace vessarin::catalogue
