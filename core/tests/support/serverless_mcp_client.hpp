// An MCP client with no servers behind it: probes, sign-in discovery and tool
// calls fail. Tests derive from it to offer a few tools of their own
// (`offered_tools`) without writing out the rest of the interface.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/base/mcp_services.hpp"
#include "tools/base/tool_names.hpp"

namespace vessarin::testing {

class ServerlessMcpClient : public tools::McpClient {
 public:
  Result<std::vector<tools::ProbedTool>> probe_server(const tools::McpServerConfig&) const override {
    return Error("no server");
  }
  Result<tools::OAuthHttpClient> oauth_http_client() const override { return Error("no client"); }
  Result<tools::OAuthServerInfo> discover_authorization_server(const std::string&) const override {
    return Error("no server");
  }
  std::optional<std::string> discover_device_flow(const tools::OAuthHttpClient&, const std::string&) const override {
    return std::nullopt;
  }
  std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path&, bool) const override {
    return {};
  }
  Result<std::string> call_tool(const std::filesystem::path&, std::string_view name, const Json&,
                                const CancelFlag&) const override {
    return Error("no server offers " + std::string(name));
  }

  // `tools` less, for a read-only run, those that do not look read-only, as
  // the engine's client keeps them.
  static std::vector<tools::ExternalToolDefinition> kept(std::vector<tools::ExternalToolDefinition> tools,
                                                         bool read_only) {
    if (read_only) {
      std::erase_if(tools, [](const tools::ExternalToolDefinition& tool) {
        return !tools::is_read_shaped_mcp_tool(tool.name, tool.description);
      });
    }
    return tools;
  }
};

}  // namespace vessarin::testing
