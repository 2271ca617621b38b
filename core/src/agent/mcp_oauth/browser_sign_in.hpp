// The sign-in Connect runs for a protected HTTP MCP server: the device-code
// sign-in when the server announces one, else the browser sign-in — OAuth
// authorization code with PKCE (S256), a client registered on the spot with
// both loopback redirect addresses, and a callback this program serves on
// 127.0.0.1 (and [::1] on the same port when it can be bound). The wait
// answers every request, ignores those without a code, refuses a callback
// whose `state` is not this sign-in's, and exchanges the code while the
// browser still waits, so the page says "Signed in." only when a token came
// back. Blocks the calling worker; the cancel flag ends the wait within one
// 50 ms pass. Nothing is stored here (`apply_mcp_sign_in_result` stores).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/mcp_oauth/oauth_documents.hpp"
#include "agent/mcp_oauth/sign_in_result.hpp"
#include "credentials/browser_opener.hpp"
#include "credentials/oauth_callback.hpp"
#include "platform/http_client.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_oauth {

inline constexpr std::string_view kNoRegistrationEndpointText =
    "This MCP server does not advertise a registration endpoint, so Vessarin cannot Connect automatically. Add a "
    "token under Secrets and set Authorization: Bearer ${secret:NAME}.";

// What a sign-in waits on, opens the page with and listens through.
struct McpSignInSetup {
  const Clock* clock = nullptr;  // null: the system clock
  credentials::BrowserOpener open_browser;
  const credentials::ListenSocketFactory* sockets = nullptr;  // null: the system's
};

// The PKCE verifier (two random UUIDs' 16 bytes, base64url: 43 characters),
// its S256 challenge (43 characters) and the state (a third UUID's text).
struct McpPkce {
  std::string verifier;
  std::string challenge;
  std::string state;
};
McpPkce make_mcp_pkce();
// base64url (no padding) of SHA-256 of the verifier's text.
std::string pkce_s256_challenge(std::string_view verifier);

// The authorization request's address: the endpoint with client_id,
// response_type, response_mode, redirect_uri, state, code_challenge,
// code_challenge_method, then prompt=consent (a scope word "openid"), scope
// and resource (when not empty) after any query it already has. The URL
// parser's message when the endpoint is no absolute URL.
Result<std::string> mcp_authorization_url(const AuthServerEndpoints& endpoints, std::string_view client_id,
                                          std::string_view redirect_uri, const McpPkce& pkce,
                                          std::string_view resource);

// The token request's form body, fields in order (client_secret whenever the
// registration carried one, even empty).
std::string mcp_token_request_body(std::string_view code, std::string_view redirect_uri,
                                   const ClientRegistration& client, std::string_view verifier,
                                   std::string_view resource, std::string_view scope);

// The browser sign-in alone, on `client`.
Result<McpSignInResult> browser_sign_in(platform::HttpClient& client, std::string_view url, const CancelFlag& cancel,
                                        const McpSignInSetup& setup);

// The device sign-in when the server announces a device-code server, else
// the browser sign-in; one result or one error text.
Result<McpSignInResult> mcp_oauth_sign_in(std::string_view url, const CancelFlag& cancel,
                                          const McpSignInSetup& setup);

}  // namespace vessarin::agent::mcp_oauth
