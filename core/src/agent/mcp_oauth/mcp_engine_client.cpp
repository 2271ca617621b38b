/*
 * Adapts the engine's MCP connections and the OAuth discovery functions to the `tools::McpClient`
 * interface, turning engine types into the plain ones the tools use. Probes and calls borrow the
 * transport setups and state of the one connections object, while offered tools come from the
 * accepted list of the workspace. For a sign-in, the handle from `oauth_http_client` is passed
 * back into `discover_device_flow`; `discover_authorization_server` needs no handle, as it runs on
 * a client of its own.
 */
#include "agent/mcp_oauth/mcp_engine_client.hpp"

#include <nlohmann/json.hpp>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "agent/mcp_oauth/oauth_discovery.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

// Every lookup answers "not set", whatever name is asked for, so no value can reach the probed
// server through a placeholder.
mcp_client::PlaceholderSources no_placeholders() {
  mcp_client::PlaceholderSources none;
  none.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  none.secret = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  return none;
}

}  // namespace

Result<std::vector<tools::ProbedTool>> EngineMcpClient::probe_server(const tools::McpServerConfig& server) const {
  mcp_client::McpStdioSetup stdio = connections_->stdio_setup();
  stdio.sources = no_placeholders();
  mcp_client::McpHttpSetup http = connections_->http_setup();
  // Both transports get the empty sources, because the server entry decides which of them the
  // probe uses.
  http.sources = no_placeholders();
  auto found = mcp_client::probe_mcp_server(server, stdio, http);
  if (!found) return std::move(found).error();
  std::vector<tools::ProbedTool> out;
  out.reserve(found->size());
  for (const mcp_client::DiscoveredMcpTool& tool : *found) {
    out.push_back({tool.name, tool.description, json::dump_compact(tool.input_schema)});
  }
  return out;
}

Result<tools::OAuthHttpClient> EngineMcpClient::oauth_http_client() const {
  auto client = mcp_client::mcp_auth_http_client();
  if (!client) return std::move(client).error();
  // The shared_ptr<void> hides the client's type from the tools but still destroys it correctly,
  // since the deleter is kept from the original pointer.
  return tools::OAuthHttpClient{std::shared_ptr<void>(std::move(client).value())};
}

Result<tools::OAuthServerInfo> EngineMcpClient::discover_authorization_server(const std::string& url) const {
  auto found = discover_auth_server(url);
  if (!found) return std::move(found).error();
  return tools::OAuthServerInfo{std::move(found->authorization_endpoint), std::move(found->token_endpoint),
                                std::move(found->scope), std::move(found->registration_endpoint)};
}

std::optional<std::string> EngineMcpClient::discover_device_flow(const tools::OAuthHttpClient& client,
                                                                 const std::string& url) const {
  // This cast is valid only for a handle made from an HttpClient pointer, as `oauth_http_client`
  // does. An empty handle reads as "no device flow".
  auto* http = static_cast<platform::HttpClient*>(client.handle.get());
  if (http == nullptr) return std::nullopt;
  return find_device_auth_server(*http, url);
}

std::vector<tools::ExternalToolDefinition> EngineMcpClient::offered_tools(const std::filesystem::path& workspace,
                                                                          bool read_only) const {
  std::vector<tools::ExternalToolDefinition> out;
  auto loaded = mcp_client::load_accepted_mcp_config(workspace, connections_->accepted());
  // A list that cannot be loaded offers no tools; the error itself is not passed on.
  if (!loaded) return out;
  for (const mcp_client::McpServerConfig& server : loaded->servers) {
    if (!server.enabled) continue;
    for (const mcp_client::CachedMcpTool& tool : server.tools) {
      const std::optional<Json> definition = mcp_client::mcp_tool_definition(server, read_only, tool);
      // A tool without a definition for this `read_only` setting is left out, and the server's
      // other tools are still offered.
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
  return mcp_client::call_mcp_tool(*connections_, workspace, name, arguments, &cancel);
}

std::shared_ptr<const tools::McpClient> engine_mcp_client(mcp_client::McpConnections& connections) {
  return std::make_shared<EngineMcpClient>(connections);
}

}  // namespace vessarin::agent::mcp_oauth
