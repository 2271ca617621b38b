// What the engine uses of the MCP client: the saved server list of a
// workspace's .vessarin/mcp.json, the probe that starts or calls a server and
// lists its tools, and the OAuth discovery a server that refuses without
// sign-in is looked up with (the MCP server management tools); the tools of
// the enabled servers a turn offers, and the call of one of them (the tool
// entry). The engine holds one client or none; without one it withholds the
// MCP server tools, a turn offers no server's tools and a call of one is an
// unknown tool.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/external_tool.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::tools {

enum class McpTransport { Stdio, Http };

// Input schemas are kept as their compact JSON text, so this header stays
// free of the JSON library.
struct CachedMcpTool {
  std::string name;
  std::string description;
  std::string input_schema;
  bool operator==(const CachedMcpTool&) const = default;
};

// One entry of .vessarin/mcp.json.
struct McpServerConfig {
  std::string name;
  McpTransport transport = McpTransport::Stdio;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // ordered by key
  std::optional<std::string> url;
  std::map<std::string, std::string> headers;
  bool enabled = true;
  std::vector<CachedMcpTool> tools;
  bool operator==(const McpServerConfig&) const = default;
};

// One tool a probed server reported.
struct ProbedTool {
  std::string name;
  std::string description;
  std::string input_schema;
  bool operator==(const ProbedTool&) const = default;
};

// What OAuth discovery found for a server url.
struct OAuthServerInfo {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string scopes;  // the advertised scopes joined by blanks; empty: none
  std::optional<std::string> registration_endpoint;
};

// The HTTP client OAuth discovery runs on; opaque to the tools.
struct OAuthHttpClient {
  std::shared_ptr<void> handle;
};

class McpClient {
 public:
  virtual ~McpClient() = default;
  // The saved entries in file order; a missing file is none; any other read
  // or parse failure is the error "{path}: {failure}". Takes no lock.
  virtual Result<std::vector<McpServerConfig>> load_config(const std::filesystem::path& workspace) const = 0;
  // Writes the whole list as .vessarin/mcp.json. Takes no lock: callers that
  // read, change and write hold the workspace's brain write lock.
  virtual Status save_config(const std::filesystem::path& workspace,
                             const std::vector<McpServerConfig>& servers) const = 0;
  // Connects (a stdio entry starts its command), initialises and lists the
  // tools; the error text is the client's.
  virtual Result<std::vector<ProbedTool>> probe_server(const McpServerConfig& server) const = 0;
  virtual Result<OAuthHttpClient> oauth_http_client() const = 0;
  virtual Result<OAuthServerInfo> discover_authorization_server(const std::string& url) const = 0;
  // The device-code flow endpoint or hint the server advertises, or none.
  virtual std::optional<std::string> discover_device_flow(const OAuthHttpClient& client,
                                                          const std::string& url) const = 0;
  // The tools of the workspace's enabled servers a turn offers after the
  // built-in catalogue, each named "mcp__{server}__{tool}"; none when no
  // server is configured.
  virtual std::vector<ExternalToolDefinition> offered_tools(const std::filesystem::path& workspace) const = 0;
  // Calls "mcp__{server}__{tool}" on the workspace's configured server with
  // the model's arguments (any JSON value); the value is the tool's result
  // text, the error text the client's or the server's. Stops when `cancel`
  // is raised.
  virtual Result<std::string> call_tool(const std::filesystem::path& workspace, std::string_view name,
                                        const Json& arguments, const CancelFlag& cancel) const = 0;
};

}  // namespace vessarin::tools
