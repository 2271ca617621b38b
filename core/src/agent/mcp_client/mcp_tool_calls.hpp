// The tools of the configured MCP servers as agents see them: each cached
// tool of an enabled server offered to the model as "mcp__{server}__{tool}"
// (`mcp_tool_definition`), a call of one carried to its server over either
// transport (`call_mcp_tool`), and the discovery of a server's tools
// ("tools/list": `list_mcp_tools`, `probe_mcp_server`) with the one step
// that keeps what was found as the server's cached `tools`
// (`store_discovered_tools`). The model is offered the cached list, never a
// live one: a server whose tools changed offers the old ones until it is
// probed and stored again.
//
// Only the servers of a list the operator accepted are offered, started,
// reached or written to (kMcpNotAcceptedText).
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/mcp_client/mcp_setup.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "workspace/accepted_files.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent::mcp_client {

class McpConnections;
class McpStdioClient;

inline constexpr std::size_t kMcpDescriptionChars = 480;
inline constexpr std::string_view kMcpToolsCallMethod = "tools/call";

// One tool as a server reports it.
struct DiscoveredMcpTool {
  std::string server;
  std::string name;
  std::string description;  // empty when the server gave none
  Json input_schema;
  bool operator==(const DiscoveredMcpTool&) const = default;
};

// (server, tool) of "mcp__{server}__{tool}", split at the first "__" after
// the prefix (so the tool part may hold "__"); none for anything else.
std::optional<std::pair<std::string, std::string>> split_mcp_tool_id(std::string_view id);

// The tools of a "tools/list" result: each element of its `tools` array that
// is an object with a text `name`, in the server's order (duplicates kept);
// a missing `inputSchema` reads as {"type": "object"}. Never fails.
std::vector<DiscoveredMcpTool> parse_mcp_tool_list(const Json& result, std::string_view server);

// "tools/list" on a running stdio client (a shared one held under its lock).
Result<std::vector<DiscoveredMcpTool>> list_mcp_tools(McpStdioClient& client, std::string_view server);

// Connects to the entry as it stands (it need not be saved or enabled),
// initialises, lists the tools and ends the session: a stdio server is
// started for the probe alone and ended, also after a failure. The first
// failure is the result.
Result<std::vector<DiscoveredMcpTool>> probe_mcp_server(const tools::McpServerConfig& server,
                                                        const McpStdioSetup& stdio, const McpHttpSetup& http);

// Replaces the cached `tools` of `server` in `workspace`'s list (the
// workspace the server was probed for) with `tools`, in the list's one
// locked load-change-save, so an accepted list stays accepted. False, with
// nothing written, when the list is not accepted, cannot be read, or has no
// such server, or when the write failed.
bool store_discovered_tools(const std::filesystem::path& workspace, const workspace::AcceptedFiles& accepted,
                            const Clock& clock, std::string_view server, const std::vector<DiscoveredMcpTool>& tools);

// What the model reads of a description: the first paragraph that is not
// blank (split at "\n\n"), trimmed, cut to 480 characters (less trailing
// blanks and full stops) followed by "…" when longer.
std::string mcp_tool_description(std::string_view description);
// The parameters offered for an input schema: an object with `type`
// "object" (set in place, or added last), each element of `anyOf` and then
// `oneOf` an object of type "object" ({"type": "object", "not": {}} for one
// that is no object); anything but an object: {"type": "object",
// "additionalProperties": true}.
Json mcp_tool_parameters(const Json& schema);
// The provider definition of a cached tool of `server`:
// {"type": "function", "function": {"name", "description", "parameters"}};
// none when `read_only` is set and the tool does not look read-only.
std::optional<Json> mcp_tool_definition(const tools::McpServerConfig& server, bool read_only,
                                        const tools::CachedMcpTool& tool);

// Calls "mcp__{server}__{tool}" of `workspace`'s list with the model's
// arguments: the tool's result text, or the failure text ("not an MCP tool
// id: {}", kMcpNotAcceptedText, "MCP server '{}' is not configured", "MCP
// server '{}' is disabled", kMcpCancelledText, "MCP 'tools/call' timed out",
// "MCP 'tools/call' worker ended unexpectedly", or the transport's own). A
// stdio server is the running one of the connections' manager, one request
// at a time; an HTTP call opens a fresh session on a worker thread of its
// own, renews a refused token once (call_mcp_http_with_refresh) and is
// waited for up to 60 s on the connections' clock in slices of 200 ms;
// `cancel` (may be null) ends the wait within one slice. A caller that stops
// waiting stops its worker.
Result<std::string> call_mcp_tool(McpConnections& connections, const std::filesystem::path& workspace,
                                  std::string_view tool_id, const Json& arguments, const CancelFlag* cancel);

}  // namespace vessarin::agent::mcp_client
