// What the engine uses of the MCP client, in two services: the saved server
// list of a workspace's .vessarin/mcp.json (`McpServerList`: read, and the one
// locked load-change-save of every edit), and the client proper (`McpClient`:
// the probe that starts or calls a server and lists its tools, the OAuth
// discovery a server that refuses without sign-in is looked up with, the
// tools of the enabled servers a turn offers, and the call of one of them
// from the tool entry). The engine holds each or not; without the list it
// withholds the tools that read or edit it, without the client those that
// probe, a turn offers no server's tools and a call of one is an unknown tool.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/base/external_tool.hpp"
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
  std::string scopes;  // the scope a sign-in requests, blank-separated; empty: none
  std::optional<std::string> registration_endpoint;
};

// The HTTP client OAuth discovery runs on; opaque to the tools.
struct OAuthHttpClient {
  std::shared_ptr<void> handle;
};

class McpServerList {
 public:
  virtual ~McpServerList() = default;
  // The saved entries in file order; a missing file is none; any other read
  // or parse failure is the error "{path}: {failure}".
  virtual Result<std::vector<McpServerConfig>> load(const std::filesystem::path& workspace) const = 0;
  // Loads the list under the workspace's brain write lock, lets `change`
  // edit it and, when `change` returns true, writes it back in the same
  // locked step, so two writers (of this process or another) never drop each
  // other's entries; a file the operator accepted stays accepted. Errors: the
  // lock's, the load's (nothing is written then), the save's.
  using Change = std::function<bool(std::vector<McpServerConfig>& servers)>;
  virtual Status update(const std::filesystem::path& workspace, const Change& change) const = 0;
};

class McpClient {
 public:
  virtual ~McpClient() = default;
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
  // server is configured or the operator has not accepted the list (what
  // starts a server or expands its placeholders reads the list through
  // agent::mcp_client::load_accepted_mcp_config). `read_only` (a run in plan
  // mode) keeps only the tools whose name, or failing that description,
  // reads as read-only (`is_read_shaped_mcp_tool`).
  virtual std::vector<ExternalToolDefinition> offered_tools(const std::filesystem::path& workspace,
                                                            bool read_only) const = 0;
  // Calls "mcp__{server}__{tool}" on the workspace's configured server with
  // the model's arguments (any JSON value); the value is the tool's result
  // text, the error text the client's or the server's. Stops when `cancel`
  // is raised.
  virtual Result<std::string> call_tool(const std::filesystem::path& workspace, std::string_view name,
                                        const Json& arguments, const CancelFlag& cancel) const = 0;
};

}  // namespace vessarin::tools
