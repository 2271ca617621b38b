#include "credentials/oauth.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "credentials/config_dirs.hpp"
#include "util/fs.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

// Parses a reply body without letting the parser's message (which quotes the
// input) into the error text.
Result<Json> parse_reply(std::string_view body, std::string_view record) {
  auto doc = json::parse(body);
  if (!doc) return Error(ErrorKind::InvalidData, std::string(record) + " is not valid JSON");
  return std::move(doc).value();
}

std::string sign_in_not_configured_text() {
  return "xAI sign-in is not configured: set \"" + std::string(kXaiClientIdSetting) +
         "\" in the per-user settings.json to this program's xAI OAuth client id.";
}


}  // namespace

Result<DeviceAuthorizationResponse> read_device_authorization_response(std::string_view body) {
  auto doc = parse_reply(body, "device authorization reply");
  if (!doc) return std::move(doc).error();
  json::RecordReader r(*doc, "device authorization reply");
  DeviceAuthorizationResponse out;
  r.required("device_code", out.device_code);
  r.required("user_code", out.user_code);
  r.required("verification_uri", out.verification_uri);
  r.optional("verification_uri_complete", out.verification_uri_complete);
  r.required("expires_in", out.expires_in);
  r.optional("interval", out.interval);
  if (!r.ok()) return r.error();
  return out;
}

Result<OAuthErrorResponse> read_oauth_error_response(std::string_view body) {
  auto doc = parse_reply(body, "OAuth error reply");
  if (!doc) return std::move(doc).error();
  json::RecordReader r(*doc, "OAuth error reply");
  OAuthErrorResponse out;
  r.optional("error", out.error);
  r.optional("error_description", out.error_description);
  if (!r.ok()) return r.error();
  return out;
}

Result<TokenResponse> read_token_response(std::string_view body) {
  auto doc = parse_reply(body, "token reply");
  if (!doc) return std::move(doc).error();
  json::RecordReader r(*doc, "token reply");
  TokenResponse out;
  r.required("access_token", out.access_token);
  r.optional("expires_in", out.expires_in);
  r.optional("scope", out.scope);
  r.optional("refresh_token", out.refresh_token);
  if (!r.ok()) return r.error();
  return out;
}

Result<CodexTokenResponse> read_codex_token_response(std::string_view body) {
  auto doc = parse_reply(body, "token reply");
  if (!doc) return std::move(doc).error();
  json::RecordReader r(*doc, "token reply");
  CodexTokenResponse out;
  r.required("access_token", out.access_token);
  r.optional("id_token", out.id_token);
  r.optional("expires_in", out.expires_in);
  r.optional("refresh_token", out.refresh_token);
  if (!r.ok()) return r.error();
  return out;
}

Result<std::string> require_xai_client_id(const XaiOAuthConfig& config) {
  std::string_view id = text::trim(config.client_id);
  if (id.empty()) return Error(ErrorKind::InvalidInput, sign_in_not_configured_text());
  return std::string(id);
}

bool is_sign_in_not_configured(const Error& error) {
  return error.kind == ErrorKind::InvalidInput && error.message == sign_in_not_configured_text();
}

std::optional<std::string> configured_xai_client_id_in(const stdfs::path& settings_json) {
  auto bytes = fs::read_file(settings_json);
  if (!bytes) return std::nullopt;
  auto doc = json::parse(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find(std::string(kXaiClientIdSetting));
  if (it == doc->end() || !it->is_string()) return std::nullopt;
  std::string_view value = text::trim(it->get_ref<const std::string&>());
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

XaiOAuthConfig xai_oauth_config_from_settings(const std::optional<stdfs::path>& config_dir) {
  XaiOAuthConfig config;
  if (!config_dir) return config;
  const stdfs::path settings = *config_dir / "settings.json";
  config.client_id = configured_xai_client_id_in(settings).value_or("");
  if (auto bytes = fs::read_file(settings)) {
    if (auto doc = json::parse(*bytes); doc && doc->is_object()) {
      auto it = doc->find(std::string(kXaiIssuerSetting));
      if (it != doc->end() && it->is_string()) {
        std::string issuer(text::trim(it->get_ref<const std::string&>()));
        while (!issuer.empty() && issuer.back() == '/') issuer.pop_back();
        if (!issuer.empty()) config.issuer_origin = issuer;
      }
    }
  }
  return config;
}

DiscoveryDoc fallback_discovery(const XaiOAuthConfig& config) {
  const std::string& o = config.issuer_origin;
  return DiscoveryDoc{o + "/oauth2/authorize", o + "/oauth2/device/code", o + "/oauth2/token",
                      o + "/oauth2/userinfo", o + "/oauth2/revoke"};
}

std::optional<DiscoveryDoc> merge_discovery(const DiscoveryDoc& fallback, std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::nullopt;
  json::RecordReader r(*doc, "discovery document");
  std::optional<std::string> authorization, device, token, userinfo, revocation;
  r.optional("authorization_endpoint", authorization);
  r.optional("device_authorization_endpoint", device);
  r.optional("token_endpoint", token);
  r.optional("userinfo_endpoint", userinfo);
  r.optional("revocation_endpoint", revocation);
  if (!r.ok()) return std::nullopt;
  DiscoveryDoc out = fallback;
  if (authorization) out.authorization_endpoint = *authorization;
  if (device) out.device_authorization_endpoint = *device;
  if (token) out.token_endpoint = *token;
  if (userinfo) out.userinfo_endpoint = *userinfo;
  if (revocation) out.revocation_endpoint = *revocation;
  return out;
}

DiscoveryDoc discover_xai_openid_configuration(OAuthHttpClient& client, const XaiOAuthConfig& config) {
  DiscoveryDoc fallback = fallback_discovery(config);
  auto reply = client.get(config.issuer_origin + std::string(kDiscoveryPath));
  if (!reply || !reply->success()) return fallback;
  return merge_discovery(fallback, reply->body).value_or(fallback);
}

Json fetch_userinfo_claims(OAuthHttpClient& client, const DiscoveryDoc& doc, std::string_view access_token) {
  std::string auth = "Authorization: Bearer " + std::string(access_token);
  auto reply = client.get(doc.userinfo_endpoint, {auth});
  if (!reply || !reply->success()) return Json::object();
  auto parsed = json::parse(reply->body);
  if (!parsed) return Json::object();
  return std::move(parsed).value();
}

std::optional<std::string> claim_text(const Json& claims, std::string_view name) {
  return json::non_empty_text(claims, name);
}

std::uint64_t expiry_after(std::int64_t now_ms, std::optional<std::uint64_t> expires_in_s) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t now = now_ms < 0 ? 0 : now_ms;
  std::int64_t lifetime = kDefaultSessionLifetimeMs;
  if (expires_in_s) {
    std::int64_t secs = *expires_in_s > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(*expires_in_s);
    lifetime = timefmt::saturating_mul(secs, 1000);
  }
  return static_cast<std::uint64_t>(timefmt::saturating_add(now, lifetime));
}

GrokSession grok_session_from_token(const TokenResponse& reply, const Json& claims, std::int64_t now_ms) {
  std::int64_t now = now_ms < 0 ? 0 : now_ms;
  GrokSession s;
  s.access_token = reply.access_token;
  s.refresh_token = reply.refresh_token;
  s.scope = reply.scope;
  s.expires_at_ms = expiry_after(now, reply.expires_in);
  s.obtained_at_ms = static_cast<std::uint64_t>(now);
  s.name = claim_text(claims, "name");
  if (!s.name) {
    auto given = claim_text(claims, "given_name");
    auto family = claim_text(claims, "family_name");
    if (given && family) {
      s.name = *given + " " + *family;
    } else if (given) {
      s.name = given;
    } else if (family) {
      s.name = family;
    }
  }
  s.email = claim_text(claims, "email");
  s.picture = claim_text(claims, "picture");
  s.oidc_sub = claim_text(claims, "sub");
  s.user_id = claim_text(claims, "user_id");
  if (!s.user_id) s.user_id = s.oidc_sub;
  return s;
}

Result<GrokSession> refresh_xai_session(const GrokSession& session, const XaiOAuthConfig& config,
                                        const Clock& clock) {
  auto client_id = require_xai_client_id(config);
  if (!client_id) return std::move(client_id).error();
  if (!session.refresh_token || session.refresh_token->empty()) {
    return Error(ErrorKind::InvalidInput, "Session has no refresh_token; full re-auth required.");
  }
  auto client = OAuthHttpClient::create();
  if (!client) return std::move(client).error();
  DiscoveryDoc doc = discover_xai_openid_configuration(**client, config);
  auto reply = (*client)->post_form(doc.token_endpoint, {{"grant_type", "refresh_token"},
                                                         {"refresh_token", *session.refresh_token},
                                                         {"client_id", *client_id}});
  if (!reply) return std::move(reply).error();
  if (!reply->success()) return Error(ErrorKind::Other, "Refresh failed: HTTP " + std::to_string(reply->status));
  auto token = read_token_response(reply->body);
  if (!token) return std::move(token).error();

  std::int64_t now = clock.now_ms();
  if (now < 0) now = 0;
  GrokSession out;
  out.access_token = token->access_token;
  out.refresh_token = token->refresh_token ? token->refresh_token : session.refresh_token;
  out.scope = token->scope ? token->scope : session.scope;
  out.email = session.email;
  out.name = session.name;
  out.picture = session.picture;
  out.user_id = session.user_id;
  out.oidc_sub = session.oidc_sub;
  out.obtained_at_ms = static_cast<std::uint64_t>(now);
  out.expires_at_ms = expiry_after(now, token->expires_in);
  return out;
}

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) {
      return text::lossy_utf8(encoding::form_decode(piece.substr(eq + 1)));
    }
    if (end == query.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::string oauth_log_time(std::int64_t epoch_ms) {
  std::string t = timefmt::rfc3339_ms(epoch_ms);
  if (!t.empty() && t.back() == 'Z') t.pop_back();
  if (t.size() >= 4 && t.compare(t.size() - 4, 4, ".000") == 0) t.resize(t.size() - 4);
  return t + "+00:00";
}

OAuthDebugLog OAuthDebugLog::standard() { return OAuthDebugLog{app_config_dir(), nullptr}; }

void OAuthDebugLog::write(LogText message) const {
  if (!config_dir) return;
  const Clock& c = clock != nullptr ? *clock : system_clock();
  std::string line = oauth_log_time(c.now_ms()) + " grok-oauth " + std::string(message.view());
  (void)fs::append_line(*config_dir / "oauth-debug.log", line);
}

void OAuthDebugLog::write_status(LogText prefix, long status) const {
  if (!config_dir) return;
  const Clock& c = clock != nullptr ? *clock : system_clock();
  std::string line =
      oauth_log_time(c.now_ms()) + " grok-oauth " + std::string(prefix.view()) + std::to_string(status);
  (void)fs::append_line(*config_dir / "oauth-debug.log", line);
}

void oauth_debug_log(LogText message) { OAuthDebugLog::standard().write(message); }

}  // namespace vessarin::credentials
