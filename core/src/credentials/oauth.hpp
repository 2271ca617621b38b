// What the xAI sign-ins and the Grok session refresh share: the OAuth reply
// records and their readers, OpenID discovery with built-in fallbacks, the
// userinfo claims, building a GrokSession from a token reply, the refresh
// request, query decoding of the loopback callback, and the sign-in debug log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "credentials/grok_session_record.hpp"
#include "credentials/oauth_http.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::credentials {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kXaiIssuerOrigin = "https://auth.x.ai";
// The per-user settings key holding the program's public OAuth client id at
// xAI (a public client: no secret). The id is registered per installation or
// distribution, so it is configured rather than built in.
inline constexpr std::string_view kXaiClientIdSetting = "xai_oauth_client_id";
// The issuer origin setting, for development against a local issuer.
inline constexpr std::string_view kXaiIssuerSetting = "xai_oauth_issuer";
inline constexpr std::string_view kDiscoveryPath = "/.well-known/openid-configuration";
inline constexpr std::string_view kXaiOAuthScope = "openid profile email offline_access api:access grok-cli:access";
inline constexpr std::uint16_t kGrokCallbackPort = 56121;
inline constexpr std::int64_t kDefaultSessionLifetimeMs = 3'600'000;

// The issuer and client the xAI requests go to; tests point it at a local issuer.
struct XaiOAuthConfig {
  std::string issuer_origin{kXaiIssuerOrigin};
  std::string client_id;  // blank: sign-in is not configured
};

// The client id, or the error every sign-in step that needs it ends with: it
// says sign-in is not configured and names the setting.
Result<std::string> require_xai_client_id(const XaiOAuthConfig& config);
// True for the error `require_xai_client_id` gives, which callers pass on
// unchanged instead of folding it into "session expired".
bool is_sign_in_not_configured(const Error& error);

// The client id setting of a settings.json: its text, trimmed; nullopt when
// the file or the key is missing, the value is not a text or is blank.
std::optional<std::string> configured_xai_client_id_in(const stdfs::path& settings_json);
// The xAI issuer with the client id of `<config_dir>/settings.json` (blank
// when there is none) and its issuer origin when one is set there. Read at each call, so a setting the operator adds is
// used by the next sign-in without a restart.
XaiOAuthConfig xai_oauth_config_from_settings(const std::optional<stdfs::path>& config_dir);

struct DiscoveryDoc {
  std::string authorization_endpoint;
  std::string device_authorization_endpoint;
  std::string token_endpoint;
  std::string userinfo_endpoint;
  std::string revocation_endpoint;
};

struct DeviceAuthorizationResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  std::uint64_t expires_in = 0;
  std::optional<std::uint64_t> interval;
};

struct OAuthErrorResponse {
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

// The token reply of the xAI endpoints.
struct TokenResponse {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> scope;
  std::optional<std::string> refresh_token;
};

// The token reply of the ChatGPT sign-in and its refresh.
struct CodexTokenResponse {
  std::string access_token;
  std::optional<std::string> id_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
};

// Reply readers: the whole body as one JSON value. Error texts never quote the
// body, which may hold tokens.
Result<DeviceAuthorizationResponse> read_device_authorization_response(std::string_view body);
Result<OAuthErrorResponse> read_oauth_error_response(std::string_view body);
Result<TokenResponse> read_token_response(std::string_view body);
Result<CodexTokenResponse> read_codex_token_response(std::string_view body);

DiscoveryDoc fallback_discovery(const XaiOAuthConfig& config);
// Parses a discovery document over the fallback; nullopt when it is not an
// object or any known field has the wrong type (the document is then ignored).
std::optional<DiscoveryDoc> merge_discovery(const DiscoveryDoc& fallback, std::string_view body);
// Never fails: any problem gives the fallback endpoints.
DiscoveryDoc discover_xai_openid_configuration(OAuthHttpClient& client, const XaiOAuthConfig& config);

// The userinfo JSON, or an empty object on any failure.
Json fetch_userinfo_claims(OAuthHttpClient& client, const DiscoveryDoc& doc, std::string_view access_token);
// A claim that is a non-empty JSON string of an object.
std::optional<std::string> claim_text(const Json& claims, std::string_view name);

// now + seconds * 1000, saturated to the signed 64-bit millisecond range.
std::uint64_t expiry_after(std::int64_t now_ms, std::optional<std::uint64_t> expires_in_s);

GrokSession grok_session_from_token(const TokenResponse& reply, const Json& claims, std::int64_t now_ms);

// POST of the refresh grant; the new session keeps the old refresh token,
// scope and profile when the reply lacks them. Stores nothing, logs nothing.
// Without a client id it fails before any request (`require_xai_client_id`).
Result<GrokSession> refresh_xai_session(const GrokSession& session, const XaiOAuthConfig& config,
                                        const Clock& clock);

// The first "name=value" piece whose raw name matches, its value decoded
// ("+" is a space; "%hh" a byte; any other "%" stays literal; lossy UTF-8).
std::optional<std::string> query_param(std::string_view query, std::string_view name);

// A log text fixed at compile time: only string literals convert, so no token,
// code, state or verifier can reach the sign-in debug log.
class LogText {
 public:
  template <std::size_t N>
  consteval LogText(const char (&text)[N]) : text_(text, N - 1) {}
  std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

// "oauth-debug.log" in the per-user configuration folder: one line per event,
// "<RFC 3339 UTC time> grok-oauth <message>". Every failure is ignored.
struct OAuthDebugLog {
  std::optional<stdfs::path> config_dir;
  const Clock* clock = nullptr;  // null: the system clock

  static OAuthDebugLog standard();
  void write(LogText message) const;
  // The one message with a value: `prefix` followed by an HTTP status number.
  void write_status(LogText prefix, long status) const;
};

void oauth_debug_log(LogText message);

// The log's time stamp: RFC 3339 UTC, fraction only when not whole seconds, "+00:00".
std::string oauth_log_time(std::int64_t epoch_ms);

}  // namespace vessarin::credentials
