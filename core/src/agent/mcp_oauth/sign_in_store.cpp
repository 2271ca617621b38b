/*
 * Writes a finished sign-in into the secret store and the workspace's server list, then probes the
 * server with the new credentials. The name, the store and the list entry are checked before the
 * first write. Up to the saving of the refresh bundle a failure returns an Error, and earlier
 * writes are not rolled back; from the reload on, a failure only fills probe_error in a successful
 * result, because the credentials are already in place.
 */
#include "agent/mcp_oauth/sign_in_store.hpp"

#include <algorithm>
#include <vector>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_config.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"
#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_oauth {

namespace mc = ::vessarin::agent::mcp_client;

Result<McpSignInStored> apply_mcp_sign_in_result(mc::McpConnections& connections,
                                                 const std::filesystem::path& workspace, std::string_view server,
                                                 const McpSignInResult& result) {
  auto checked = mc::validate_mcp_name(server);
  if (!checked) return Error(ErrorKind::InvalidInput, "MCP server " + checked.error().message);
  const std::string name = *checked;
  const mc::McpSecrets* secrets = connections.secrets();
  if (secrets == nullptr) return Error(ErrorKind::NotFound, "MCP secrets are not available");
  auto listed = mc::load_accepted_mcp_config(workspace, connections.accepted());
  if (!listed) return std::move(listed).error();
  const auto named = [&](const mc::McpServerConfig& s) { return s.name == name; };
  // Checked before the token is written, so a sign-in for an unlisted server leaves no secret
  // behind.
  if (std::none_of(listed->servers.begin(), listed->servers.end(), named)) {
    return Error(ErrorKind::NotFound, "MCP server '" + name + "' is not configured");
  }

  // The secret goes in before the header that refers to it, so a newly written header does not
  // name a secret still to be stored.
  if (Status st = secrets->set(name, result.access_token); !st) return std::move(st).error();
  // For a server named "docs" this is "Bearer ${secret:docs}": the list holds the reference, not
  // the token.
  const std::string header = "Bearer ${secret:" + name + "}";
  bool found = false;
  Status saved = mc::update_mcp_config(workspace, connections.accepted(), system_clock(),
                                       [&](std::vector<mc::McpServerConfig>& servers) {
                                         for (mc::McpServerConfig& entry : servers) {
                                           if (entry.name != name) continue;
                                           found = true;
                                           const auto it = entry.headers.find("Authorization");
                                           // A repeated sign-in finds the same header and reports
                                           // no change. `found` is set before this, so the entry
                                           // does not count as missing.
                                           if (it != entry.headers.end() && it->second == header) return false;
                                           entry.headers["Authorization"] = header;
                                           return true;
                                         }
                                         return false;
                                       });
  if (!saved) return std::move(saved).error();
  // Catches an entry that was removed between the first check and this update.
  if (!found) return Error(ErrorKind::NotFound, "MCP server '" + name + "' is not configured");

  McpSignInStored stored;
  // A bundle needs a non-empty refresh token, a browser sign-in and an endpoint that can refresh;
  // failing any of these, the old bundle is deleted.
  if (result.refresh_token && !result.refresh_token->empty() && !result.device_flow &&
      mc::is_refreshable_token_endpoint(result.token_endpoint)) {
    mc::McpOAuthBundle bundle;
    bundle.refresh_token = *result.refresh_token;
    bundle.client_id = result.client_id;
    bundle.client_secret = result.client_secret;
    bundle.token_endpoint = result.token_endpoint;
    bundle.resource = result.resource;
    if (Status st = mc::save_mcp_oauth(*secrets, name, bundle); !st) return std::move(st).error();
    stored.bundle_stored = true;
  } else {
    // An earlier sign-in's refresh token would renew a session the
    // operator just replaced.
    mc::delete_mcp_oauth(*secrets, name);
  }

  connections.forget_mcp_client(name);
  // Loaded again because `listed` was read before the header was changed; probing its entry could
  // use the old Authorization value.
  auto again = mc::load_accepted_mcp_config(workspace, connections.accepted());
  if (!again) {
    stored.probe_error = again.error().message;
    return stored;
  }
  const auto entry = std::find_if(again->servers.begin(), again->servers.end(), named);
  if (entry == again->servers.end()) {
    stored.probe_error = "MCP server '" + name + "' is not configured";
    return stored;
  }
  auto tools = mc::probe_mcp_server(*entry, connections.stdio_setup(), connections.http_setup());
  if (!tools) {
    stored.probe_error = tools.error().message;
    return stored;
  }
  // Set before the tools are saved, so the count stands even when saving them fails.
  stored.tools = tools->size();
  if (!mc::store_discovered_tools(workspace, connections.accepted(), system_clock(), name, *tools)) {
    stored.probe_error = "its tools could not be saved to .vessarin/mcp.json";
  }
  return stored;
}

std::string mcp_sign_in_stored_text(const McpSignInStored& stored) {
  // probe_error takes precedence over the count, which may be non-zero when only the saving
  // failed.
  if (stored.probe_error) return "Signed in, but its tools could not be listed: " + *stored.probe_error;
  return "Signed in: " + std::to_string(stored.tools) + " tools.";
}

}  // namespace vessarin::agent::mcp_oauth
