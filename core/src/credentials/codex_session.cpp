/*
 * Builds a CodexSession from settings, token replies or stored text, and keeps that record in the
 * secret store. A run goes through ensure_codex_session: it loads the record, returns it while
 * enough time remains, and otherwise posts the refresh token and saves the new session before
 * handing it out. Loading tries the store first, then the plain files, copying the first usable
 * file into the store. Saving succeeds only when the text read back equals the text written. The
 * OAuth configuration comes from a callable in the options, asked each time it is needed.
 */
#include "credentials/codex_session.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

#include "credentials/config_dirs.hpp"
#include "credentials/oauth_http.hpp"
#include "credentials/secret_store.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

Json optional_text_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

std::string codex_not_configured_text() {
  return "ChatGPT sign-in is not configured: set \"" + std::string(kCodexClientIdSetting) +
         "\" in the per-user settings.json to this program's ChatGPT OAuth client id.";
}

// A value that is blank after trimming counts as not set, so the caller keeps its default instead
// of taking an empty one.
std::optional<std::string> settings_text(const Json& doc, std::string_view key) {
  const std::string* raw = json::text_member(doc, key);
  if (raw == nullptr) return std::nullopt;
  std::string_view value = text::trim(*raw);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// A clock set before 1970 reads as 0: the times are compared and stored as unsigned numbers, where
// -1 would become a huge one.
std::int64_t clamp_now(std::int64_t now) { return now < 0 ? 0 : now; }

}  // namespace

std::string CodexOAuthConfig::redirect_uri() const {
  return "http://localhost:" + std::to_string(callback_port) + "/auth/callback";
}

// Callers must send the returned id, not config.client_id, because only the result is trimmed. An
// id made of spaces counts as not configured.
Result<std::string> require_codex_client_id(const CodexOAuthConfig& config) {
  std::string_view id = text::trim(config.client_id);
  if (id.empty()) return Error(ErrorKind::InvalidInput, codex_not_configured_text());
  return std::string(id);
}

// A missing folder, an unreadable file or bad JSON is not reported here. The defaults come back
// with a blank client id, which require_codex_client_id later turns into the message for the
// operator.
CodexOAuthConfig codex_oauth_config_from_settings(const std::optional<stdfs::path>& config_dir) {
  CodexOAuthConfig config;
  if (!config_dir) return config;
  auto bytes = fs::read_file(*config_dir / "settings.json");
  if (!bytes) return config;
  auto doc = json::parse(*bytes);
  if (!doc || !doc->is_object()) return config;
  if (auto id = settings_text(*doc, kCodexClientIdSetting)) config.client_id = *id;
  // The endpoints append a path that starts with "/", so trailing slashes are dropped first. A
  // value of slashes alone keeps the default issuer.
  if (auto issuer = settings_text(*doc, kCodexIssuerSetting)) {
    while (!issuer->empty() && issuer->back() == '/') issuer->pop_back();
    if (!issuer->empty()) config.issuer_origin = *issuer;
  }
  // The range is tested on the 64-bit value before narrowing, since 65537 cast to 16 bits would
  // pass as port 1. Negative, fractional or quoted values fail the type test and keep the default.
  if (auto it = doc->find(std::string(kCodexCallbackPortSetting)); it != doc->end() && it->is_number_unsigned()) {
    const auto port = it->get<std::uint64_t>();
    if (port >= 1 && port <= 65535) config.callback_port = static_cast<std::uint16_t>(port);
  }
  return config;
}

// The member names must stay the same as those in codex_session_from_text, or records already
// stored lose those fields when read.
std::string codex_session_to_text(const CodexSession& s) {
  Json j = Json::object();
  j["accessToken"] = s.access_token;
  j["refreshToken"] = optional_text_json(s.refresh_token);
  j["idToken"] = optional_text_json(s.id_token);
  j["accountId"] = optional_text_json(s.account_id);
  j["email"] = optional_text_json(s.email);
  j["plan"] = optional_text_json(s.plan);
  j["expiresAtMs"] = s.expires_at_ms;
  j["obtainedAtMs"] = s.obtained_at_ms;
  return json::dump_pretty(j);
}

Result<CodexSession> codex_session_from_text(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return Error(ErrorKind::InvalidData, "the ChatGPT session is not valid JSON");
  json::RecordReader r(*doc, "ChatGPT session");
  CodexSession s;
  std::optional<std::uint64_t> expires, obtained;
  r.required("accessToken", s.access_token);
  r.optional("refreshToken", s.refresh_token);
  r.optional("idToken", s.id_token);
  r.optional("accountId", s.account_id);
  r.optional("email", s.email);
  r.optional("plan", s.plan);
  r.optional("expiresAtMs", expires);
  r.optional("obtainedAtMs", obtained);
  // Errors are checked once, after all fields were read, so nothing in `s` may be used before this
  // point.
  if (!r.ok()) return r.error();
  // A record without an expiry gets 0, which ensure_codex_session takes as unknown and returns
  // without refreshing.
  s.expires_at_ms = expires.value_or(0);
  s.obtained_at_ms = obtained.value_or(0);
  return s;
}

// Searches nested objects and arrays by recursion, so a claim is found at whatever depth the
// issuer puts it. In {"a":{"email":"x"},"email":"y"} the search for "email" enters "a" first and
// returns "x".
std::optional<std::string> find_string_claim(const Json& value, std::string_view name) {
  if (value.is_array()) {
    for (const auto& element : value) {
      if (auto hit = find_string_claim(element, name)) return hit;
    }
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // A member with the right name that is not a string does not end the search; the next step
    // looks inside it.
    if (it.key() == name && it->is_string()) return it->get<std::string>();
    if (auto hit = find_string_claim(*it, name)) return hit;
  }
  return std::nullopt;
}

std::optional<Json> jwt_payload_claims(std::string_view jwt) {
  std::size_t first = jwt.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view payload = jwt.substr(first + 1);
  // The payload ends at the second dot; with only one dot, all the text after it is taken.
  if (std::size_t next = payload.find('.'); next != std::string_view::npos) payload = payload.substr(0, next);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // Characters outside the URL-safe alphabet, "=" padding included, are refused before decoding.
  if (payload.find_first_not_of(kAlphabet) != std::string_view::npos) return std::nullopt;
  auto bytes = encoding::base64url_decode(payload);
  if (!bytes) return std::nullopt;
  auto doc = json::parse(*bytes);
  if (!doc) return std::nullopt;
  return std::move(doc).value();
}

// A missing or undecodable ID token leaves account, e-mail and plan empty but does not fail the
// call. The tokens and times are still filled in.
CodexSession codex_session_from_token(const CodexTokenResponse& reply, std::int64_t now_ms) {
  const std::int64_t now = clamp_now(now_ms);
  CodexSession s;
  s.access_token = reply.access_token;
  s.refresh_token = reply.refresh_token;
  s.id_token = reply.id_token;
  if (reply.id_token) {
    if (auto claims = jwt_payload_claims(*reply.id_token)) {
      s.account_id = find_string_claim(*claims, "chatgpt_account_id");
      s.email = find_string_claim(*claims, "email");
      s.plan = find_string_claim(*claims, "chatgpt_plan_type");
    }
  }
  // An expires_in too large for the clock saturates to the latest expiry.
  s.expires_at_ms = expiry_after(now, reply.expires_in);
  s.obtained_at_ms = static_cast<std::uint64_t>(now);
  return s;
}

std::string codex_model_label(std::string_view model_id) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"gpt-6-astra", "GPT-6 Astra"},
      {"gpt-5.6", "5.6 Sol"},
      {"gpt-5.6-sol", "5.6 Sol"},
      {"gpt-5.6-terra", "5.6 Terra"},
      {"gpt-5.6-luna", "5.6 Luna"},
      {"gpt-5.5", "5.5"},
      {"gpt-5.4", "5.4"},
      {"gpt-5.4-mini", "5.4 Mini"},
      {"gpt-5.3-codex", "5.3 Codex"},
      {"gpt-5.3-codex-spark", "5.3 Codex Spark"},
      {"gpt-5.2", "5.2"},
  };
  // The whole id must match, ignoring case and outer blanks: " GPT-5.4-Mini " shows as "5.4 Mini".
  // An unlisted id comes back trimmed, in its own case.
  std::string_view trimmed = text::trim(model_id);
  const std::string lower = text::to_lower_ascii(trimmed);
  for (const auto& [id, label] : kLabels) {
    if (lower == id) return std::string(label);
  }
  return std::string(trimmed);
}

CodexOAuthSource fixed_codex_oauth(CodexOAuthConfig config) {
  return [config = std::move(config)] { return config; };
}

CodexSessionOptions user_codex_session_options() {
  CodexSessionOptions o;
  o.config_dir = app_config_dir();
  o.former_config_dirs = former_config_dirs(o.config_dir);
  // Only the folder is captured; the settings file is read at each call, so an edited client id
  // takes effect without a restart.
  o.oauth = [dir = o.config_dir] { return codex_oauth_config_from_settings(dir); };
  return o;
}

CodexSessions::CodexSessions(SecretStore& secrets, CodexSessionOptions options)
    : secrets_(secrets), opts_(std::move(options)) {}

// Without a source the default configuration has a blank client id, so requests stop at
// require_codex_client_id.
CodexOAuthConfig CodexSessions::oauth() const { return opts_.oauth ? opts_.oauth() : CodexOAuthConfig{}; }

const Clock& CodexSessions::clock() const { return opts_.clock != nullptr ? *opts_.clock : system_clock(); }

std::optional<stdfs::path> CodexSessions::codex_session_path() const {
  if (!opts_.config_dir) return std::nullopt;
  return *opts_.config_dir / kCodexSessionFileName;
}

// The order matters: load_codex_session takes the first usable file, so the current folder wins
// over the former ones.
std::vector<stdfs::path> CodexSessions::codex_session_file_candidates() const {
  std::vector<stdfs::path> out;
  if (auto p = codex_session_path()) out.push_back(*p);
  for (const auto& dir : opts_.former_config_dirs) out.push_back(dir / kCodexSessionFileName);
  return out;
}

// A stored record that does not parse or has an empty access token is passed over, and the files
// are tried. The result of copying a file into the store is ignored: the session is usable either
// way, and the file is still there for the next load.
std::optional<CodexSession> CodexSessions::load_codex_session() {
  if (auto text = secrets_.get(kCodexSessionKey)) {
    if (auto s = codex_session_from_text(*text); s && !s->access_token.empty()) return std::move(s).value();
  }
  for (const auto& path : codex_session_file_candidates()) {
    auto text = fs::read_file(path);
    if (!text) continue;
    auto s = codex_session_from_text(*text);
    if (!s || s->access_token.empty()) continue;
    // Carried over as found; the file goes with the next verified save.
    (void)secrets_.set(kCodexSessionKey, *text);
    return std::move(s).value();
  }
  return std::nullopt;
}

Status CodexSessions::save_codex_session(const CodexSession& session) {
  const std::string text = codex_session_to_text(session);
  if (auto st = secrets_.set_durable(kCodexSessionKey, text); !st) return st;
  auto back = secrets_.get(kCodexSessionKey);
  if (!back || *back != text) return Error(ErrorKind::Io, std::string(kCodexSaveUnverified));
  // The plain file is removed only after the read-back matched, since it may be the only other
  // copy. A failed removal is ignored and does not undo the save.
  if (auto path = codex_session_path()) {
    std::error_code ec;
    stdfs::remove(*path, ec);
  }
  return {};
}

Result<CodexSession> CodexSessions::ensure_codex_session() {
  auto stored = load_codex_session();
  if (!stored) return Error(ErrorKind::NotFound, std::string(kCodexNotSignedIn));
  const std::int64_t now = clamp_now(clock().now_ms());
  if (stored->expires_at_ms == 0) return *stored;
  // The subtraction runs only when the expiry lies ahead; on unsigned values an expired session
  // would otherwise wrap to a huge remainder.
  const std::uint64_t remaining =
      stored->expires_at_ms > static_cast<std::uint64_t>(now) ? stored->expires_at_ms - static_cast<std::uint64_t>(now) : 0;
  // With the margin of 60,000 ms, a session with 60,000 ms left is returned as it is and one with
  // 59,999 ms left is refreshed.
  if (remaining >= static_cast<std::uint64_t>(kCodexRefreshMarginMs)) return *stored;

  if (!stored->refresh_token || stored->refresh_token->empty()) {
    return Error(ErrorKind::PermissionDenied, std::string(kCodexNoRefreshToken));
  }
  // The configuration is asked for only when a refresh is due, so a session with time left works
  // without a client id.
  const CodexOAuthConfig config = oauth();
  auto client_id = require_codex_client_id(config);
  if (!client_id) return std::move(client_id).error();
  auto client = OAuthHttpClient::create();
  if (!client) return std::move(client).error();
  auto reply = (*client)->post_form(config.token_endpoint(), {{"grant_type", "refresh_token"},
                                                              {"refresh_token", *stored->refresh_token},
                                                              {"client_id", *client_id}});
  if (!reply) return std::move(reply).error();
  if (!reply->success()) {
    return Error(ErrorKind::PermissionDenied, "Refresh failed: HTTP " + std::to_string(reply->status));
  }
  auto token = read_codex_token_response(reply->body);
  if (!token) return std::move(token).error();
  // The clock is read again because the request took time and the new lifetime is counted from the
  // reply.
  CodexSession fresh = codex_session_from_token(*token, clock().now_ms());
  // A refresh reply may leave out the refresh token. Without the old one the next refresh would
  // end in kCodexNoRefreshToken.
  if (!fresh.refresh_token) fresh.refresh_token = stored->refresh_token;
  if (!fresh.account_id) fresh.account_id = stored->account_id;
  if (auto saved = save_codex_session(fresh); !saved) return saved.error();
  return fresh;
}

}  // namespace vessarin::credentials
