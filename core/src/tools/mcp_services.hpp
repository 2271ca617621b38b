// What the MCP server management tools use of the MCP client: the saved
// server list of a workspace's .vessarin/mcp.json, the probe that starts or
// calls a server and lists its tools, and the OAuth discovery a server that
// refuses without sign-in is looked up with. One services record; each
// member is absent until the MCP client provides it, and the tools that
// need it then answer that the MCP client is not available.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

struct McpServices {
  // The saved entries in file order; a missing file is none; any other read
  // or parse failure is the error "{path}: {failure}". Takes no lock.
  std::function<Result<std::vector<McpServerConfig>>(const std::filesystem::path& workspace)> load_config;
  // Writes the whole list as .vessarin/mcp.json. Takes no lock: callers that
  // read, change and write hold the workspace's brain write lock.
  std::function<Status(const std::filesystem::path& workspace, const std::vector<McpServerConfig>& servers)>
      save_config;
  // Connects (a stdio entry starts its command), initialises and lists the
  // tools; the error text is the client's.
  std::function<Result<std::vector<ProbedTool>>(const McpServerConfig& server)> probe_server;
  std::function<Result<OAuthHttpClient>()> oauth_http_client;
  std::function<Result<OAuthServerInfo>(const std::string& url)> discover_authorization_server;
  // The device-code flow endpoint or hint the server advertises, or none.
  std::function<std::optional<std::string>(const OAuthHttpClient& client, const std::string& url)>
      discover_device_flow;
};

}  // namespace vessarin::tools
