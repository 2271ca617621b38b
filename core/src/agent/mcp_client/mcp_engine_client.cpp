#include "agent/mcp_client/mcp_engine_client.hpp"

#include <nlohmann/json.hpp>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_client/mcp_tool_calls.hpp"

namespace vessarin::agent::mcp_client {
namespace {

PlaceholderSources no_placeholders() {
  PlaceholderSources none;
  none.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  none.secret = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  return none;
}

}  // namespace

Result<std::vector<tools::ProbedTool>> EngineMcpClient::probe_server(const tools::McpServerConfig& server) const {
  McpStdioSetup stdio = connections_->stdio_setup();
  stdio.sources = no_placeholders();
  McpHttpSetup http = connections_->http_setup();
  http.sources = no_placeholders();
  auto found = probe_mcp_server(server, stdio, http);
  if (!found) return std::move(found).error();
  std::vector<tools::ProbedTool> out;
  out.reserve(found->size());
  for (const DiscoveredMcpTool& tool : *found) {
    out.push_back({tool.name, tool.description, json::dump_compact(tool.input_schema)});
  }
  return out;
}

Result<tools::OAuthHttpClient> EngineMcpClient::oauth_http_client() const {
  auto client = mcp_auth_http_client();
  if (!client) return std::move(client).error();
  return tools::OAuthHttpClient{std::shared_ptr<void>(std::move(client).value())};
}

Result<tools::OAuthServerInfo> EngineMcpClient::discover_authorization_server(const std::string&) const {
  return Error(ErrorKind::Other, std::string(kOAuthDiscoveryMissingText));
}

std::optional<std::string> EngineMcpClient::discover_device_flow(const tools::OAuthHttpClient&,
                                                                 const std::string&) const {
  return std::nullopt;
}

std::vector<tools::ExternalToolDefinition> EngineMcpClient::offered_tools(const std::filesystem::path& workspace,
                                                                          bool read_only) const {
  std::vector<tools::ExternalToolDefinition> out;
  auto loaded = load_accepted_mcp_config(workspace, connections_->accepted());
  if (!loaded) return out;
  for (const McpServerConfig& server : loaded->servers) {
    if (!server.enabled) continue;
    for (const CachedMcpTool& tool : server.tools) {
      const std::optional<Json> definition = mcp_tool_definition(server, read_only, tool);
      if (!definition) continue;
      const Json& function = (*definition)["function"];
      out.push_back({function["name"].get<std::string>(), function["description"].get<std::string>(),
                     json::dump_compact(function["parameters"])});
    }
  }
  return out;
}

Result<std::string> EngineMcpClient::call_tool(const std::filesystem::path& workspace, std::string_view name,
                                               const Json& arguments, const CancelFlag& cancel) const {
  return call_mcp_tool(*connections_, workspace, name, arguments, &cancel);
}

std::shared_ptr<const tools::McpClient> engine_mcp_client(McpConnections& connections) {
  return std::make_shared<EngineMcpClient>(connections);
}

}  // namespace vessarin::agent::mcp_client
