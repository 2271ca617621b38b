// Finding how a protected HTTP MCP server is signed in to, and registering
// this program with its authorization server. Every request goes through
// the MCP auth HTTP client (30 s each, the MCP auth user agent, no redirect
// followed) and blocks the calling thread.
//
// Discovery asks the server first: an unauthenticated `initialize` whose 401
// carries "WWW-Authenticate: Bearer" may name the protected-resource
// metadata (`resource_metadata`) and the scope. Without that address the
// metadata is looked for beside the server's path, then at the origin's
// root. A document that describes another resource is refused, so one
// server cannot send our sign-in to another's authorization server. The
// authorization server's metadata is tried at the RFC 8414 and OpenID
// addresses in turn; the first answer decides. A server that publishes no
// metadata at all gets the older default endpoints under its origin. No
// endpoint that is not https (or http to this computer) is ever used.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The strict document readers and `mcp_url_origin` (`oauth_documents.hpp`); the probe's Bearer challenge, the
// protected-resource and authorization-server metadata (`fetch_oauth_json`, `fetch_auth_server_metadata`,
// `discover_auth_server`, `find_device_auth_server`) and dynamic client registration (`register_mcp_client`) here;
// the device-code sign-in (`device_sign_in.hpp`); the browser sign-in with PKCE and its loopback callback, and the
// entry that picks one of the two (`browser_sign_in.hpp`: `mcp_oauth_sign_in`); storing a finished sign-in
// (`sign_in_store.hpp`: `apply_mcp_sign_in_result`); the one address test every peer-given endpoint and page passes;
// and the production `tools::McpClient` over the engine's connections (`mcp_engine_client.hpp`:
// `engine_mcp_client`).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/mcp_oauth/oauth_documents.hpp"
#include "platform/http_client.hpp"
#include "util/result.hpp"

namespace vessarin::agent::mcp_oauth {

inline constexpr std::string_view kOAuthMetadataProtocolVersion = "2025-03-26";
inline constexpr std::string_view kProtectedResourceSuffix = "/.well-known/oauth-protected-resource";
inline constexpr std::string_view kAuthServerSuffix = "/.well-known/oauth-authorization-server";
inline constexpr std::string_view kOpenIdSuffix = "/.well-known/openid-configuration";

// What a 401's "WWW-Authenticate: Bearer ..." told us.
struct BearerChallenge {
  std::optional<std::string> resource_metadata;
  std::optional<std::string> scope;
};

// The Bearer challenge of a WWW-Authenticate value; none when it names
// another scheme.
std::optional<BearerChallenge> parse_bearer_challenge(std::string_view header);

// Sends the server an `initialize` without credentials; the challenge of a
// 401 answer, else an empty one (any other answer or failure tells nothing).
BearerChallenge probe_bearer_challenge(platform::HttpClient& client, std::string_view url);

// The protected-resource metadata addresses to try, in order.
std::vector<std::string> protected_resource_addresses(std::string_view origin, std::string_view url,
                                                      const BearerChallenge& challenge);
// The authorization-server metadata addresses of an issuer (trailing "/"
// stripped), in order; the last is always issuer + RFC 8414's suffix.
std::vector<std::string> auth_server_metadata_addresses(std::string_view issuer);

// One metadata GET; the body, known to be JSON. Errors: "GET {}: {}",
// "GET {}: HTTP {}", "GET {}: bad JSON: {}".
Result<std::string> fetch_oauth_json(platform::HttpClient& client, std::string_view address);

// The issuer's metadata as endpoints (scope by the RFC 8414 rule). All
// addresses failing: "{issuer}/.well-known/oauth-authorization-server:
// authorization server metadata not advertised ({last failure})".
Result<AuthServerEndpoints> fetch_auth_server_metadata(platform::HttpClient& client, std::string_view issuer);

// The server's challenge and its protected-resource document (none when no
// address gave a readable one). Errors: those of mcp_url_origin, "protected
// resource metadata is for {}, not {}" for a document about another
// resource.
struct ProtectedResourceLookup {
  BearerChallenge challenge;
  std::optional<ProtectedResourceDoc> doc;
};
Result<ProtectedResourceLookup> find_protected_resource(platform::HttpClient& client, std::string_view url);

Result<AuthServerEndpoints> discover_auth_server(platform::HttpClient& client, std::string_view url);
// As above on a client of its own ("MCP auth HTTP client: {}").
Result<AuthServerEndpoints> discover_auth_server(std::string_view url);

// The base address of the device-code authorization server the server
// announces, or none (also on every failure).
std::optional<std::string> find_device_auth_server(platform::HttpClient& client, std::string_view url);

// Dynamic client registration as a public native client with the two
// redirect URIs in order. Errors: "{}: not an https address",
// "client registration: {}", "client registration body: {}",
// "client registration HTTP {}: {first 240 characters}",
// "client registration JSON: {}".
Result<ClientRegistration> register_mcp_client(platform::HttpClient& client, std::string_view endpoint,
                                               std::string_view redirect_ip, std::string_view redirect_localhost);

}  // namespace vessarin::agent::mcp_oauth
