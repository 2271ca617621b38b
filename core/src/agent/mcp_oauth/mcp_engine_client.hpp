// The engine's MCP client (`tools::McpClient`) over its MCP connections: the
// tools a turn offers are the cached tools of the enabled servers of an
// accepted list (`mcp_tool_definition`), a call goes to `call_mcp_tool`, and
// McpProbe and McpAdd probe through `probe_mcp_server`.
//
// A probe's entry comes from the model's arguments, not from a list the
// operator accepted, so its ${env:} and ${secret:} placeholders expand to
// nothing: a probe cannot hand a stored secret or a variable of this program
// to a command or an address the model chose. The operator's own probe of a
// saved server (`vessarin-agent mcp probe`) expands them as a call does.
//
// OAuth discovery runs on the MCP auth HTTP client: a probe refused for lack
// of sign-in names the authorization server, scope and registration the
// server advertises, and whether it announces a device-code sign-in.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/base/mcp_services.hpp"

namespace vessarin::agent::mcp_client {
class McpConnections;
}

namespace vessarin::agent::mcp_oauth {

class EngineMcpClient final : public tools::McpClient {
 public:
  // `connections` outlives the client.
  explicit EngineMcpClient(mcp_client::McpConnections& connections) : connections_(&connections) {}

  Result<std::vector<tools::ProbedTool>> probe_server(const tools::McpServerConfig& server) const override;
  Result<tools::OAuthHttpClient> oauth_http_client() const override;
  Result<tools::OAuthServerInfo> discover_authorization_server(const std::string& url) const override;
  std::optional<std::string> discover_device_flow(const tools::OAuthHttpClient& client,
                                                  const std::string& url) const override;
  std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path& workspace,
                                                           bool read_only) const override;
  Result<std::string> call_tool(const std::filesystem::path& workspace, std::string_view name, const Json& arguments,
                                const CancelFlag& cancel) const override;

 private:
  mcp_client::McpConnections* connections_;
};

std::shared_ptr<const tools::McpClient> engine_mcp_client(mcp_client::McpConnections& connections);

}  // namespace vessarin::agent::mcp_oauth
