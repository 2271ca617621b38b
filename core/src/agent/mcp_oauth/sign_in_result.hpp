// The outcome of a finished MCP sign-in, browser or device; the caller
// stores it (the access token as the server's MCP secret, the refresh
// credentials when there are any).
#pragma once

#include <optional>
#include <string>

namespace vessarin::agent::mcp_oauth {

struct McpSignInResult {
  std::string access_token;
  std::string client_id;  // empty after a device sign-in
  std::string token_endpoint;
  std::string resource;  // the server URL, trimmed
  std::optional<std::string> refresh_token;
  std::optional<std::string> client_secret;
  bool device_flow = false;
};

}  // namespace vessarin::agent::mcp_oauth
