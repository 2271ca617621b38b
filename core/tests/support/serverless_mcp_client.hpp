// An MCP client with no servers behind it: probes and sign-in discovery fail. Tests derive from it to offer a few tools of their
// own (`offered_tools`) without writing out the rest of the interface.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/mcp_services.hpp"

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
};

}  // namespace vessarin::testing
