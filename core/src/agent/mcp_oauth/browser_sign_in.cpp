#include "agent/mcp_oauth/browser_sign_in.hpp"

#include <utility>

#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_oauth/device_sign_in.hpp"
#include "agent/mcp_oauth/oauth_discovery.hpp"
#include "credentials/oauth.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

constexpr std::size_t kMcpTokenReplyCap = 1 << 20;

// The 16 bytes of a random UUID's hyphenated text.
std::string pkce_uuid_bytes(const std::string& uuid) {
  std::string hex;
  for (char c : uuid) {
    if (c != '-') hex += c;
  }
  return encoding::hex_decode(hex).value_or(encoding::random_bytes(16));
}

bool is_scope_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool scope_has_openid(std::string_view scope) {
  std::size_t i = 0;
  while (i < scope.size()) {
    while (i < scope.size() && is_scope_blank(scope[i])) ++i;
    std::size_t start = i;
    while (i < scope.size() && !is_scope_blank(scope[i])) ++i;
    if (scope.substr(start, i - start) == "openid") return true;
  }
  return false;
}

void add_mcp_form_field(std::string& body, std::string_view key, std::string_view value) {
  if (!body.empty()) body += '&';
  body += credentials::form_urlencode({{std::string(key), std::string(value)}});
}

Error no_exchanged_token() { return Error(ErrorKind::InvalidData, "token exchange returned no access_token"); }

// Steps 12 to 16: the code for the tokens.
Result<McpSignInResult> exchange_mcp_code(platform::HttpClient& client, const AuthServerEndpoints& endpoints,
                                      const ClientRegistration& registration, const std::string& code,
                                      const std::string& redirect, const McpPkce& pkce, const std::string& resource,
                                      const CancelFlag& cancel) {
  // The code and verifier go only where a token may go.
  if (Status safe = check_oauth_address(endpoints.token_endpoint); !safe) return std::move(safe).error();
  platform::HttpRequest request = mcp_client::mcp_auth_request("POST", endpoints.token_endpoint, &cancel);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  request.body = mcp_token_request_body(code, redirect, registration, pkce.verifier, resource, endpoints.scope);
  request.max_body_bytes = kMcpTokenReplyCap;
  const platform::HttpResponse response = client.fetch(request);
  if (!response.outcome.head) {
    return Error(ErrorKind::Io, "token exchange: " + response.outcome.error(request).message);
  }
  if (!response.outcome.ok()) {
    return Error(ErrorKind::InvalidData, "token exchange JSON: " + response.outcome.error(request).message);
  }
  auto reply = mcp_client::read_token_response(response.body);
  if (!reply) return Error(ErrorKind::InvalidData, "token exchange JSON: " + reply.error().message);
  if (!response.outcome.head->success()) {
    if (reply->error_description) return Error(ErrorKind::PermissionDenied, *reply->error_description);
    if (reply->error) return Error(ErrorKind::PermissionDenied, *reply->error);
    return Error(ErrorKind::Other, "token exchange HTTP " + std::to_string(response.status()));
  }
  std::optional<std::string> token = mcp_client::pick_access_token(*reply);
  if (!token) return no_exchanged_token();
  McpSignInResult out;
  out.access_token = std::move(*token);
  out.client_id = registration.client_id;
  out.token_endpoint = endpoints.token_endpoint;
  out.resource = resource;
  if (reply->refresh_token && !reply->refresh_token->empty()) out.refresh_token = reply->refresh_token;
  if (registration.client_secret && !registration.client_secret->empty()) {
    out.client_secret = registration.client_secret;
  }
  out.device_flow = false;
  return out;
}

}  // namespace

std::string pkce_s256_challenge(std::string_view verifier) {
  const auto digest = encoding::sha256(verifier);
  return encoding::base64url_encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

McpPkce make_mcp_pkce() {
  McpPkce pkce;
  pkce.verifier = encoding::base64url_encode(pkce_uuid_bytes(encoding::uuid_v4()) + pkce_uuid_bytes(encoding::uuid_v4()));
  pkce.challenge = pkce_s256_challenge(pkce.verifier);
  pkce.state = encoding::uuid_v4();
  return pkce;
}

Result<std::string> mcp_authorization_url(const AuthServerEndpoints& endpoints, std::string_view client_id,
                                          std::string_view redirect_uri, const McpPkce& pkce,
                                          std::string_view resource) {
  auto parsed = platform::ParsedUrl::parse(endpoints.authorization_endpoint);
  if (!parsed) return std::move(parsed).error();
  std::string base = parsed->text();
  // A fragment would swallow what follows it.
  if (const std::size_t hash = base.find('#'); hash != std::string::npos) base.resize(hash);
  credentials::FormPairs pairs = {{"client_id", std::string(client_id)},
                                  {"response_type", "code"},
                                  {"response_mode", "query"},
                                  {"redirect_uri", std::string(redirect_uri)},
                                  {"state", pkce.state},
                                  {"code_challenge", pkce.challenge},
                                  {"code_challenge_method", "S256"}};
  if (scope_has_openid(endpoints.scope)) pairs.emplace_back("prompt", "consent");
  if (!endpoints.scope.empty()) pairs.emplace_back("scope", endpoints.scope);
  if (!resource.empty()) pairs.emplace_back("resource", std::string(resource));
  const std::size_t q = base.find('?');
  if (q == std::string::npos) {
    base += '?';
  } else if (q + 1 < base.size() && base.back() != '&') {
    base += '&';
  }
  return base + credentials::form_urlencode(pairs);
}

std::string mcp_token_request_body(std::string_view code, std::string_view redirect_uri,
                                   const ClientRegistration& client, std::string_view verifier,
                                   std::string_view resource, std::string_view scope) {
  std::string body;
  add_mcp_form_field(body, "grant_type", "authorization_code");
  add_mcp_form_field(body, "code", code);
  add_mcp_form_field(body, "redirect_uri", redirect_uri);
  add_mcp_form_field(body, "client_id", client.client_id);
  add_mcp_form_field(body, "code_verifier", verifier);
  add_mcp_form_field(body, "resource", resource);
  if (!scope.empty()) add_mcp_form_field(body, "scope", scope);
  if (client.client_secret) add_mcp_form_field(body, "client_secret", *client.client_secret);
  return body;
}

Result<McpSignInResult> browser_sign_in(platform::HttpClient& client, std::string_view url, const CancelFlag& cancel,
                                        const McpSignInSetup& setup) {
  auto endpoints = discover_auth_server(client, url);
  if (!endpoints) return std::move(endpoints).error();
  const McpPkce pkce = make_mcp_pkce();
  credentials::LoopbackBindOptions bind_options;
  bind_options.same_port_ipv6 = true;
  bind_options.sockets = setup.sockets;
  auto listener = credentials::LoopbackListener::bind(0, bind_options);
  if (!listener && listener.error().kind == ErrorKind::InvalidData) {
    return Error(ErrorKind::Io, "MCP sign-in callback port: " + listener.error().message);
  }
  if (!listener) return Error(ErrorKind::Io, "Could not bind MCP sign-in callback: " + listener.error().message);
  if (listener->port() == 0) return Error(ErrorKind::Io, "MCP sign-in callback port: no port was bound");
  const std::string port = std::to_string(listener->port());
  const std::string redirect = "http://127.0.0.1:" + port + "/callback";
  const std::string redirect_localhost = "http://localhost:" + port + "/callback";
  // Every return below drops the listener, which closes its sockets.
  if (!endpoints->registration_endpoint) return Error(ErrorKind::InvalidInput, std::string(kNoRegistrationEndpointText));
  auto registration = register_mcp_client(client, *endpoints->registration_endpoint, redirect, redirect_localhost);
  if (!registration) return std::move(registration).error();
  const std::string resource(text::trim(url));
  auto authorize = mcp_authorization_url(*endpoints, registration->client_id, redirect, pkce, resource);
  if (!authorize) return std::move(authorize).error();
  // The page comes from the peer's metadata: only a web address is opened.
  if (Status safe = check_oauth_address(*authorize); !safe) return std::move(safe).error();
  if (!setup.open_browser) return Error(ErrorKind::InvalidInput, "Could not open browser: no browser is set up");
  if (Status opened = setup.open_browser(*authorize); !opened) {
    return Error(ErrorKind::Other, "Could not open browser: " + opened.error().message);
  }

  credentials::CallbackWaitOptions wait = credentials::mcp_callback_options(setup.clock, &cancel);
  std::optional<Result<McpSignInResult>> exchanged;
  // The exchange runs while the browser waits, so its page tells the truth.
  wait.finish = [&](const std::string& code) -> Status {
    exchanged = exchange_mcp_code(client, *endpoints, *registration, code, redirect, pkce, resource, cancel);
    if (!exchanged->ok()) return exchanged->error();
    return {};
  };
  auto code = credentials::wait_for_oauth_callback(std::move(listener).value(), pkce.state, wait);
  if (!code) return std::move(code).error();
  if (!exchanged) return no_exchanged_token();
  return std::move(*exchanged);
}

Result<McpSignInResult> mcp_oauth_sign_in(std::string_view url, const CancelFlag& cancel,
                                          const McpSignInSetup& setup) {
  auto client = mcp_client::mcp_auth_http_client();
  if (!client) return std::move(client).error();
  if (std::optional<std::string> device = find_device_auth_server(**client, url)) {
    DeviceSignInSetup device_setup;
    device_setup.clock = setup.clock;
    device_setup.open_browser = setup.open_browser;
    return device_sign_in(**client, *device, url, cancel, device_setup);
  }
  return browser_sign_in(**client, url, cancel, setup);
}

}  // namespace vessarin::agent::mcp_oauth
