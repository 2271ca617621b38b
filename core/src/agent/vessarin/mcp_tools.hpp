// The MCP server management arms: McpProbe tries a server without saving it,
// McpAdd probes and saves it, McpList lists the saved servers, McpEnable,
// McpDisable and McpRemove change them. Every read-change-write of
// .vessarin/mcp.json is one step of the server list's `update` (under the
// workspace's brain write lock), so two runs (of this process or another)
// never drop each other's entries.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/base/execute_tool.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::agent::vessarin {

struct BrainToolServices;

// What probing a server found.
struct ToolsListed {
  std::vector<tools::ProbedTool> tools;
};
struct NeedsSignIn {
  std::string hint;
};
struct ProbeFailed {
  std::string error;
};
using ProbeOutcome = std::variant<ToolsListed, NeedsSignIn, ProbeFailed>;

// The entry McpAdd and McpProbe describe; errors "missing 'name'", "http MCP
// server needs a 'url'", "stdio MCP server needs a 'command'".
Result<tools::McpServerConfig> mcp_server_from_args(const Json& args);
// Probes the entry; an http server refusing for lack of sign-in is looked
// up for what OAuth it advertises. Without a probe service: ProbeFailed.
ProbeOutcome probe_with_oauth_hint(const tools::McpClient* client, const tools::McpServerConfig& config);
std::string describe_mcp_server(const tools::McpServerConfig& config);
std::string describe_probed_tool(const tools::ProbedTool& tool);
const tools::McpServerConfig* find_mcp_server(const std::vector<tools::McpServerConfig>& list, std::string_view name);
// Removes every entry with exactly that name; returns how many.
std::size_t remove_mcp_server(std::vector<tools::McpServerConfig>& list, std::string_view name);
// True when the ASCII-lower-cased text names an authentication failure.
bool is_auth_error(std::string_view error);
std::vector<tools::CachedMcpTool> cached_tools_from_probe(const std::vector<tools::ProbedTool>& tools);

tools::ToolOutput mcp_probe_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput mcp_add_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput mcp_list_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput mcp_remove_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput mcp_enable_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput mcp_disable_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);

}  // namespace vessarin::agent::vessarin
