// The ChatGPT (Codex) sign-in record for the rest of the program: the issuer
// and client the requests go to, the CodexSession with its JSON form, how it
// is built from a token reply (the ID token's claims), where it is stored
// (secret store key "oauth:codex-session", carrying over plain
// "codex-session.json" files of older builds), and the refresh that makes a
// stored session usable before a run starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/oauth.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::credentials {

namespace stdfs = std::filesystem;

class SecretStore;

inline constexpr std::string_view kCodexIssuerOrigin = "https://auth.openai.com";
// The per-user settings keys of the ChatGPT sign-in: the program's public
// OAuth client id there (configured per installation, like the xAI one) and,
// for development against a local issuer, the issuer origin and the callback
// port.
inline constexpr std::string_view kCodexClientIdSetting = "chatgpt_oauth_client_id";
inline constexpr std::string_view kCodexIssuerSetting = "chatgpt_oauth_issuer";
inline constexpr std::string_view kCodexCallbackPortSetting = "chatgpt_oauth_callback_port";
inline constexpr std::string_view kCodexOAuthScope =
    "openid profile email offline_access api.connectors.read api.connectors.invoke";
inline constexpr std::uint16_t kCodexCallbackPort = 1455;
inline constexpr std::string_view kCodexOriginator = "codex_cli_rs";
inline constexpr std::int64_t kCodexRefreshMarginMs = 60'000;

inline constexpr std::string_view kCodexSessionKey = "oauth:codex-session";
inline constexpr std::string_view kCodexSessionFileName = "codex-session.json";

inline constexpr std::string_view kCodexNotSignedIn = "Not signed in to ChatGPT. Use the account panel to sign in.";
inline constexpr std::string_view kCodexNoRefreshToken = "Session has no refresh_token; full re-auth required.";
inline constexpr std::string_view kCodexSaveUnverified =
    "ChatGPT sign-in finished, but Vessarin could not verify the saved session. Retry the sign-in.";

// The issuer and client of the ChatGPT requests; tests point it at a local issuer.
struct CodexOAuthConfig {
  std::string issuer_origin{kCodexIssuerOrigin};
  std::string client_id;  // blank: sign-in is not configured
  std::uint16_t callback_port = kCodexCallbackPort;

  std::string authorize_endpoint() const { return issuer_origin + "/oauth/authorize"; }
  std::string token_endpoint() const { return issuer_origin + "/oauth/token"; }
  // "http://localhost:<port>/auth/callback"
  std::string redirect_uri() const;
};

// The client id, or the error naming the setting that configures it.
Result<std::string> require_codex_client_id(const CodexOAuthConfig& config);
// The ChatGPT issuer with the client id (and, when set, the issuer origin and
// callback port, 1..65535) of `<config_dir>/settings.json`. Read at each call.
CodexOAuthConfig codex_oauth_config_from_settings(const std::optional<stdfs::path>& config_dir);

struct CodexSession {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::string> account_id;
  std::optional<std::string> email;
  std::optional<std::string> plan;
  std::uint64_t expires_at_ms = 0;  // 0: no known expiry
  std::uint64_t obtained_at_ms = 0;

  bool operator==(const CodexSession&) const = default;
};

// Two-space JSON, keys accessToken ... obtainedAtMs, absent fields as null.
std::string codex_session_to_text(const CodexSession& session);
// A missing accessToken or a mistyped field is an error; missing times read 0.
Result<CodexSession> codex_session_from_text(std::string_view text);

// The first string member `name` met depth first in document order.
std::optional<std::string> find_string_claim(const Json& value, std::string_view name);
// The JWT payload (the second "."-separated segment, Base64url without
// padding) as JSON; nullopt when there is none or it does not decode.
std::optional<Json> jwt_payload_claims(std::string_view jwt);

CodexSession codex_session_from_token(const CodexTokenResponse& reply, std::int64_t now_ms);

// The text a ChatGPT model id is shown under.
std::string codex_model_label(std::string_view model_id);

using CodexOAuthSource = std::function<CodexOAuthConfig()>;
CodexOAuthSource fixed_codex_oauth(CodexOAuthConfig config);

struct CodexSessionOptions {
  std::optional<stdfs::path> config_dir;        // where the current plain file may be
  std::vector<stdfs::path> former_config_dirs;  // the former product's folders, in order
  const Clock* clock = nullptr;                 // null: the system clock
  CodexOAuthSource oauth;                       // empty: sign-in is not configured
};

// The per-user configuration folder, the former product's folders and the
// issuer and client id read from the per-user settings.
CodexSessionOptions user_codex_session_options();

class CodexSessions {
 public:
  // `secrets` must outlive this object.
  CodexSessions(SecretStore& secrets, CodexSessionOptions options);
  CodexSessions(const CodexSessions&) = delete;
  CodexSessions& operator=(const CodexSessions&) = delete;

  // The stored session (carrying a plain file over into the store), or none.
  std::optional<CodexSession> load_codex_session();
  // Stores durably and verifies by reading back; then removes the current
  // folder's plain file.
  Status save_codex_session(const CodexSession& session);
  // The stored session, refreshed first when its known expiry is less than a
  // minute away. The errors are the texts that end a run as not signed in.
  Result<CodexSession> ensure_codex_session();

  CodexOAuthConfig oauth() const;
  const Clock& clock() const;
  std::optional<stdfs::path> codex_session_path() const;
  std::vector<stdfs::path> codex_session_file_candidates() const;

 private:
  SecretStore& secrets_;
  CodexSessionOptions opts_;
};

}  // namespace vessarin::credentials
