// Storing a finished MCP sign-in: the access token as the MCP secret named
// after the server, the server entry's `Authorization` header
// "Bearer ${secret:NAME}" (through the list's one locked load-change-save, so
// an accepted list stays accepted), the refresh credentials when a refresh
// token came back for an endpoint that can refresh (a stale bundle of an
// earlier sign-in is dropped otherwise), then a fresh probe whose tools are
// cached in the entry. Blocks the calling worker.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/mcp_oauth/sign_in_result.hpp"
#include "util/result.hpp"

namespace vessarin::agent::mcp_client {
class McpConnections;
}

namespace vessarin::agent::mcp_oauth {

struct McpSignInStored {
  bool bundle_stored = false;
  std::size_t tools = 0;
  // The probe after the sign-in failed (the credentials stay stored).
  std::optional<std::string> probe_error;
};

// Errors (nothing stored unless said): the name's (validate_mcp_name),
// "MCP secrets are not available", "MCP server '{}' is not configured", the
// secret store's, the list's (the token stays stored), the bundle's.
Result<McpSignInStored> apply_mcp_sign_in_result(mcp_client::McpConnections& connections,
                                                 const std::filesystem::path& workspace, std::string_view server,
                                                 const McpSignInResult& result);

// The line a Connect or `mcp sign-in` shows for a stored sign-in:
// "Signed in: {n} tools." or "Signed in, but its tools could not be listed: {why}".
std::string mcp_sign_in_stored_text(const McpSignInStored& stored);

}  // namespace vessarin::agent::mcp_oauth
