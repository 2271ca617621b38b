// A signed-in HTTP MCP server is reached with the access token stored as the
// MCP secret named after it (its entry's `Authorization` header reads
// "Bearer ${secret:NAME}"); the refresh credentials (`McpOAuthBundle`) live
// in the secret store under "mcp:" + name + ":oauth". When a tool call comes
// back refused for authentication, the token is renewed once at the token
// endpoint and the call is made once more; no expiry is stored or tested.
//
// Two things keep a refresh from doing harm. The refresh token goes only to
// an https endpoint (or plain http on this computer) and never follows a
// redirect. And a call whose *successful* result merely reads like a refusal
// is repeated after the renewal only when the tool looks read-only: a tool
// that changes something has already done so, and is left to the agent to
// call again. Refreshes of one server take its lock in turn; a caller that
// finds the token renewed while it waited repeats its call on the new one.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/mcp_client/mcp_setup.hpp"
#include "platform/http_client.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::agent::mcp_client {

class McpSecrets;
class McpRefreshLocks;

inline constexpr std::string_view kMcpAuthUserAgent = "Mozilla/5.0 Vessarin MCP";
inline constexpr std::int64_t kMcpAuthLimitMs = 30'000;

// The refresh credentials of one server.
struct McpOAuthBundle {
  std::string refresh_token;
  std::string client_id;  // may be empty
  std::optional<std::string> client_secret;
  std::string token_endpoint;
  std::string resource;  // empty: none is sent
  bool operator==(const McpOAuthBundle&) const = default;
};

// The compact stored form, keys in field order, `client_secret` null when
// absent.
std::string mcp_oauth_bundle_text(const McpOAuthBundle& bundle);
// Keys in any order, unknown ones ignored; none when it is no object or
// lacks a text `refresh_token`, `client_id` or `token_endpoint`.
std::optional<McpOAuthBundle> parse_mcp_oauth_bundle(std::string_view text);

std::optional<McpOAuthBundle> load_mcp_oauth(const McpSecrets& secrets, std::string_view server);
Status save_mcp_oauth(const McpSecrets& secrets, std::string_view server, const McpOAuthBundle& bundle);
void delete_mcp_oauth(const McpSecrets& secrets, std::string_view server);

// A token endpoint's reply; each member absent when missing or null.
struct TokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> token;
  std::optional<std::string> session_token;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

// The body as a TokenResponse; the reader's message when it is no JSON
// object or a member is neither text nor null.
Result<TokenResponse> read_token_response(std::string_view body);
// The first of `access_token`, `token`, `session_token` that is not empty.
std::optional<std::string> pick_access_token(const TokenResponse& reply);
// The text (ASCII letters lower-cased) holds "401", "unauthorized",
// "invalid_token", "session has expired", "no longer valid" or
// "re-authorize".
bool is_mcp_auth_failure(std::string_view text);
// False for a device-authorisation endpoint ("device-auth",
// "device_authorization" in any letter case).
bool is_refreshable_token_endpoint(std::string_view url);
// Whether a refresh token may be sent to `url`: https, or http to this
// computer.
bool is_safe_token_endpoint(std::string_view url);

// The HTTP client of MCP OAuth traffic; "MCP auth HTTP client: {cause}".
Result<std::unique_ptr<platform::HttpClient>> mcp_auth_http_client();
// A request of that traffic: 30 s for the whole exchange, the MCP auth user
// agent, no redirect followed, `cancel` (may be null) ending it.
platform::HttpRequest mcp_auth_request(std::string method, std::string url, const CancelFlag* cancel);

// What a call with refresh reads and renews.
struct McpRefreshSetup {
  const McpSecrets* secrets = nullptr;  // null: no token is renewed
  McpRefreshLocks* locks = nullptr;     // null: refreshes are not serialised
  const CancelFlag* cancel = nullptr;   // ends the token request too
};

// Renews the server's access token with its bundle: stores the new token as
// the server's MCP secret and a rotated refresh token in the bundle. The
// error is the refresh error (see the .cpp for its texts).
Status refresh_mcp_access_token(const McpSecrets& secrets, std::string_view server, const McpOAuthBundle& bundle,
                                const CancelFlag* cancel);

// One HTTP tool call (call_mcp_http_once) and, when its text reads as an
// authentication failure and the server has a bundle, one renewal of the
// token and one more call (for a refused call, or a successful one of a
// read-only-looking tool). Failure texts: the first call's; with " (refresh
// failed: {why})" after it; the second call's followed by a line break and
// "(refreshed the access token of '{name}'; the server still rejected it)".
// A successful result of any other tool comes back once, followed by a line
// break and "(Vessarin refreshed the access token of '{name}'; call the tool
// again if the result above reports an expired session.)".
Result<std::string> call_mcp_http_with_refresh(const tools::McpServerConfig& server, std::string_view tool,
                                               const Json& arguments, const McpHttpSetup& http,
                                               const McpRefreshSetup& refresh);

}  // namespace vessarin::agent::mcp_client
