#include "agent/mcp_client/mcp_token_refresh.hpp"

#include <array>
#include <mutex>

#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_http.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"
#include "tools/base/tool_names.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace vessarin::agent::mcp_client {
namespace {

constexpr std::array<std::string_view, 6> kAuthFailureWords = {
    "401", "unauthorized", "invalid_token", "session has expired", "no longer valid", "re-authorize"};

std::string form_body(const McpOAuthBundle& bundle) {
  std::string body = "grant_type=refresh_token&refresh_token=" + encoding::percent_encode(bundle.refresh_token) +
                     "&client_id=" + encoding::percent_encode(bundle.client_id);
  if (!bundle.resource.empty()) body += "&resource=" + encoding::percent_encode(bundle.resource);
  if (bundle.client_secret) body += "&client_secret=" + encoding::percent_encode(*bundle.client_secret);
  return body;
}

// The cached description of the server's tool, for the read-only test.
std::string cached_description(const tools::McpServerConfig& server, std::string_view tool) {
  for (const tools::CachedMcpTool& cached : server.tools) {
    if (cached.name == tool) return cached.description;
  }
  return {};
}

std::string text_of(const Result<std::string>& outcome) { return outcome ? *outcome : outcome.error().message; }

Error auth_error(std::string text) { return Error(ErrorKind::PermissionDenied, std::move(text)); }

}  // namespace

std::string mcp_oauth_bundle_text(const McpOAuthBundle& bundle) {
  Json out = Json::object();
  out["refresh_token"] = bundle.refresh_token;
  out["client_id"] = bundle.client_id;
  out["client_secret"] = bundle.client_secret ? Json(*bundle.client_secret) : Json(nullptr);
  out["token_endpoint"] = bundle.token_endpoint;
  out["resource"] = bundle.resource;
  return json::dump_compact(out);
}

std::optional<McpOAuthBundle> parse_mcp_oauth_bundle(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const std::string* refresh = json::text_member(*parsed, "refresh_token");
  const std::string* client = json::text_member(*parsed, "client_id");
  const std::string* endpoint = json::text_member(*parsed, "token_endpoint");
  if (refresh == nullptr || client == nullptr || endpoint == nullptr) return std::nullopt;
  McpOAuthBundle bundle;
  bundle.refresh_token = *refresh;
  bundle.client_id = *client;
  bundle.token_endpoint = *endpoint;
  bundle.client_secret = json::text_if(*parsed, "client_secret");
  bundle.resource = json::string_or(*parsed, "resource");
  return bundle;
}

std::optional<McpOAuthBundle> load_mcp_oauth(const McpSecrets& secrets, std::string_view server) {
  const std::optional<std::string> stored = secrets.oauth_entry(server);
  if (!stored) return std::nullopt;
  return parse_mcp_oauth_bundle(*stored);
}

Status save_mcp_oauth(const McpSecrets& secrets, std::string_view server, const McpOAuthBundle& bundle) {
  return secrets.set_oauth_entry(server, mcp_oauth_bundle_text(bundle));
}

void delete_mcp_oauth(const McpSecrets& secrets, std::string_view server) { secrets.forget_oauth_token(server); }

Result<TokenResponse> read_token_response(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::move(parsed).error();
  if (!parsed->is_object()) return Error(ErrorKind::InvalidData, "expected a JSON object");
  TokenResponse reply;
  const std::pair<std::string_view, std::optional<std::string>*> fields[] = {
      {"access_token", &reply.access_token}, {"refresh_token", &reply.refresh_token},
      {"token", &reply.token},               {"session_token", &reply.session_token},
      {"error", &reply.error},               {"error_description", &reply.error_description}};
  for (const auto& [key, slot] : fields) {
    auto value = json::get_string(*parsed, key);
    if (!value) return std::move(value).error();
    *slot = std::move(*value);
  }
  return reply;
}

std::optional<std::string> pick_access_token(const TokenResponse& reply) {
  for (const std::optional<std::string>* candidate : {&reply.access_token, &reply.token, &reply.session_token}) {
    if (*candidate && !(*candidate)->empty()) return **candidate;
  }
  return std::nullopt;
}

bool is_mcp_auth_failure(std::string_view text) {
  const std::string lower = text::to_lower_ascii(text);
  for (std::string_view word : kAuthFailureWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

bool is_refreshable_token_endpoint(std::string_view url) {
  const std::string lower = text::to_lower_ascii(url);
  return lower.find("device-auth") == std::string::npos && lower.find("device_authorization") == std::string::npos;
}

bool is_safe_token_endpoint(std::string_view url) {
  auto parsed = platform::ParsedUrl::parse(text::trim(url), true);
  if (!parsed) return false;
  const std::string scheme = text::to_lower_ascii(parsed->part(platform::UrlPart::Scheme).value_or(""));
  if (scheme == "https") return true;
  const std::optional<std::string> host = parsed->part(platform::UrlPart::Host);
  return scheme == "http" && host && platform::is_loopback_host(*host);
}

Result<std::unique_ptr<platform::HttpClient>> mcp_auth_http_client() {
  auto client = platform::HttpClient::create();
  if (!client) return Error(client.error().kind, "MCP auth HTTP client: " + client.error().message);
  return std::move(client).value();
}

platform::HttpRequest mcp_auth_request(std::string method, std::string url, const CancelFlag* cancel) {
  platform::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.user_agent = std::string(kMcpAuthUserAgent);
  request.follow_redirects = false;
  request.connect_timeout_ms = kMcpAuthLimitMs;
  request.total_timeout_ms = kMcpAuthLimitMs;
  request.cancel = cancel;
  return request;
}

// The refresh errors: "MCP auth HTTP client: {cause}", "token refresh:
// {cause}" (the endpoint's transport, or an endpoint the token may not go
// to), "token refresh JSON: {message}", the server's `error_description` or
// `error`, "token refresh HTTP {status}", "token refresh returned no
// access_token", or the secret store's own.
Status refresh_mcp_access_token(const McpSecrets& secrets, std::string_view server, const McpOAuthBundle& bundle,
                                const CancelFlag* cancel) {
  auto client = mcp_auth_http_client();
  if (!client) return std::move(client).error();
  const std::string endpoint(text::trim(bundle.token_endpoint));
  if (!is_safe_token_endpoint(endpoint)) {
    return Error(ErrorKind::PermissionDenied,
                 "token refresh: the token endpoint is not https, so the refresh token is not sent to it");
  }
  platform::HttpRequest request = mcp_auth_request("POST", endpoint, cancel);
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.headers.emplace_back("Accept", "application/json");
  request.body = form_body(bundle);
  const platform::HttpResponse response = (*client)->fetch(request);
  if (!response.outcome.head) {
    return Error(ErrorKind::Io, "token refresh: " + response.outcome.error(request).message);
  }
  auto reply = read_token_response(response.body);
  if (!reply) return Error(ErrorKind::InvalidData, "token refresh JSON: " + reply.error().message);
  if (!response.outcome.head->success()) {
    if (reply->error_description) return Error(ErrorKind::PermissionDenied, *reply->error_description);
    if (reply->error) return Error(ErrorKind::PermissionDenied, *reply->error);
    return Error(ErrorKind::Io, "token refresh HTTP " + std::to_string(response.status()));
  }
  const std::optional<std::string> token = pick_access_token(*reply);
  if (!token) return Error(ErrorKind::InvalidData, "token refresh returned no access_token");
  if (Status stored = secrets.set(server, *token); !stored) return stored;
  if (reply->refresh_token && !reply->refresh_token->empty()) {
    McpOAuthBundle rotated = bundle;
    rotated.refresh_token = *reply->refresh_token;
    if (Status saved = save_mcp_oauth(secrets, server, rotated); !saved) return saved;
  }
  return {};
}

Result<std::string> call_mcp_http_with_refresh(const tools::McpServerConfig& server, std::string_view tool,
                                               const Json& arguments, const McpHttpSetup& http,
                                               const McpRefreshSetup& refresh) {
  const McpSecrets* secrets = refresh.secrets;
  // The token the first call is sent with: one that differs after waiting
  // for the server's lock was renewed by another caller meanwhile.
  const std::optional<std::string> sent_token = secrets ? secrets->get(server.name) : std::nullopt;
  Result<std::string> first = call_mcp_http_once(server, tool, arguments, http);
  const std::string first_text = text_of(first);
  if (!is_mcp_auth_failure(first_text)) return first;
  if (secrets == nullptr || !load_mcp_oauth(*secrets, server.name)) return auth_error(first_text);

  {
    std::shared_ptr<std::mutex> lock = refresh.locks ? refresh.locks->lock_for(server.name) : nullptr;
    std::unique_lock<std::mutex> held;
    if (lock) held = std::unique_lock<std::mutex>(*lock);
    if (secrets->get(server.name) == sent_token) {
      // Read again under the lock: a refresh before us may have rotated it.
      const std::optional<McpOAuthBundle> bundle = load_mcp_oauth(*secrets, server.name);
      if (!bundle) return auth_error(first_text);
      if (!is_refreshable_token_endpoint(bundle->token_endpoint)) {
        delete_mcp_oauth(*secrets, server.name);
        return auth_error(first_text);
      }
      if (Status renewed = refresh_mcp_access_token(*secrets, server.name, *bundle, refresh.cancel); !renewed) {
        return auth_error(first_text + " (refresh failed: " + renewed.error().message + ")");
      }
    }
  }

  if (first && !tools::is_read_shaped_mcp_tool(tool, cached_description(server, tool))) {
    return *first + "\n(Vessarin refreshed the access token of '" + server.name +
           "'; call the tool again if the result above reports an expired session.)";
  }
  Result<std::string> second = call_mcp_http_once(server, tool, arguments, http);
  const std::string second_text = text_of(second);
  if (is_mcp_auth_failure(second_text)) {
    return auth_error(second_text + "\n(refreshed the access token of '" + server.name +
                      "'; the server still rejected it)");
  }
  return second;
}

}  // namespace vessarin::agent::mcp_client
