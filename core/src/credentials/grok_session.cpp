/*
 * Keeps the current Grok session in a memory cache backed by the secret store, and refreshes it
 * when it nears expiry or a request is refused. Reads go to the cache, then the store, then plain
 * files, and what is found fills the cache. ensure_grok_session serves callers before a request,
 * refresh_after_unauthorized after a refusal. Both refresh under refresh_mu_, so one refresh runs
 * at a time, while cache_mu_ is held only briefly around the cached value. A refreshed session
 * stays in use even if it cannot be saved.
 */
#include "credentials/grok_session.hpp"

#include <system_error>

#include "credentials/config_dirs.hpp"
#include "credentials/secret_store.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {

GrokCredential copy_grok_session(const GrokSession& s) {
  GrokCredential c;
  c.expires_at_ms = s.expires_at_ms;
  c.access_token = s.access_token;
  c.email = s.email;
  c.name = s.name;
  c.user_id = s.user_id;
  c.refresh_token = s.refresh_token;
  // The whole session travels along because ensure_grok_session passes it to the refresh.
  c.session = s;
  return c;
}

// The limit itself counts as expiring: at now 1,000 with margin 500, an expiry of 1,500 gives true
// and 1,501 gives false. An unknown expiry gives false, so such a session is not refreshed for its
// age.
bool token_expires_within(std::optional<std::uint64_t> expires_at_ms, std::int64_t margin_ms, const Clock& clock) {
  if (!expires_at_ms) return false;
  std::int64_t now = clock.now_ms();
  // The addition saturates, so a late clock cannot overflow; a clock at or before 0 is treated as
  // 0.
  std::int64_t reach = now <= 0 ? margin_ms : timefmt::saturating_add(now, margin_ms);
  if (reach < 0) return false;
  return static_cast<std::uint64_t>(reach) >= *expires_at_ms;
}

bool is_transient_error(std::string_view text) {
  std::string lower = text::to_lower_ascii(text);
  // The needles are in lower case to match the lowered text. "http 5" covers the 5xx replies, such
  // as "HTTP 503".
  for (const char* needle : {"timed out", "timeout", "connection", "error sending", "dns", "http 429", "http 5"}) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  return false;
}

XaiOAuthSource fixed_xai_oauth(XaiOAuthConfig config) {
  return [config = std::move(config)] { return config; };
}

GrokSessionOptions user_grok_session_options() {
  GrokSessionOptions o;
  o.config_dir = app_config_dir();
  o.former_config_dirs = former_config_dirs(o.config_dir);
  // The settings are read when the source is called, not here, so a later edit is picked up.
  o.oauth = [dir = o.config_dir] { return xai_oauth_config_from_settings(dir); };
  return o;
}

GrokSessions::GrokSessions(SecretStore& secrets, NoticeSink notices, GrokSessionOptions options)
    : secrets_(secrets), notices_(std::move(notices)), opts_(std::move(options)) {}

const Clock& GrokSessions::clock() const { return opts_.clock != nullptr ? *opts_.clock : system_clock(); }

std::optional<stdfs::path> GrokSessions::grok_session_path() const {
  if (!opts_.config_dir) return std::nullopt;
  return *opts_.config_dir / kGrokSessionFileName;
}

std::vector<stdfs::path> GrokSessions::grok_session_file_candidates() const {
  std::vector<stdfs::path> out;
  if (auto p = grok_session_path()) out.push_back(*p);
  for (const auto& dir : opts_.former_config_dirs) out.push_back(dir / kGrokSessionFileName);
  return out;
}

// The lock is returned together with the reference, so the cache may be used only while the
// CacheAccess lives. Calling set_grok_session_cache in that time would deadlock on the same mutex.
GrokSessions::CacheAccess GrokSessions::lock_grok_session_cache() {
  return CacheAccess{std::unique_lock<std::mutex>(cache_mu_), cache_};
}

std::unique_lock<std::mutex> GrokSessions::lock_grok_refresh() { return std::unique_lock<std::mutex>(refresh_mu_); }

void GrokSessions::set_grok_session_cache(const GrokSession& session) {
  std::lock_guard lock(cache_mu_);
  cache_ = session;
}

std::optional<GrokSession> GrokSessions::load_stored_grok_session() {
  if (auto text = secrets_.get(kGrokSessionKey)) {
    if (auto s = grok_session_from_text(*text); s && !s->access_token.empty()) return std::move(s).value();
  }
  const auto current_file = grok_session_path();
  for (const auto& path : grok_session_file_candidates()) {
    auto text = fs::read_file(path);
    if (!text) continue;
    auto s = grok_session_from_text(*text);
    if (!s || s->access_token.empty()) continue;
    (void)secrets_.set(kGrokSessionKey, *text);
    // The plain file of an older build holds the tokens in the clear: once the
    // secret store verifiably holds the record, the current folder's copy goes.
    // The former product's folders belong to that product and stay untouched.
    if (current_file && path == *current_file) {
      auto back = secrets_.get(kGrokSessionKey);
      // The file is deleted only if the store returns the same text; if the copy failed, the file
      // remains the source for the next start.
      if (back && *back == *text) {
        std::error_code ec;
        stdfs::remove(path, ec);
      }
    }
    return std::move(s).value();
  }
  return std::nullopt;
}

std::optional<GrokSession> GrokSessions::current_grok_session() {
  {
    std::lock_guard lock(cache_mu_);
    // This lock ends with its block, because set_grok_session_cache below takes the same mutex.
    if (cache_ && !cache_->access_token.empty()) return cache_;
  }
  if (auto s = load_stored_grok_session()) {
    set_grok_session_cache(*s);
    return s;
  }
  return std::nullopt;
}

Result<GrokCredential> GrokSessions::require_grok_session() {
  auto s = current_grok_session();
  if (!s) return Error(ErrorKind::NotFound, std::string(kGrokNotSignedIn));
  return copy_grok_session(*s);
}

Status GrokSessions::save(const GrokSession& session) {
  std::string text = grok_session_to_text(session);
  // The cache is set before the store is tried, so a failed save still leaves the new tokens in
  // use; keep_refreshed relies on this.
  set_grok_session_cache(session);
  if (auto st = secrets_.set_durable(kGrokSessionKey, text); !st) return st;
  auto back = secrets_.get(kGrokSessionKey);
  if (!back || *back != text) return Error(ErrorKind::Io, std::string(kGrokSaveUnverified));
  if (auto path = grok_session_path()) {
    std::error_code ec;
    stdfs::remove(*path, ec);
  }
  return {};
}

void GrokSessions::keep_refreshed(const GrokSession& session) {
  auto saved = save(session);
  if (saved) return;
  // The error names the store or file that failed, never a token.
  notices_.notify("The refreshed xAI sign-in could not be saved (" + saved.error().message +
                  "). It is used until Vessarin closes; after that you may need to sign in again.");
}

// Uses the injected refresher if there is one, else the xAI request with the present
// configuration. A failure that looks transient is tried once more, and the second result stands.
Result<GrokSession> GrokSessions::refresh_grok_session(const GrokSession& session) {
  GrokRefresher refresh = opts_.refresher;
  if (!refresh) {
    XaiOAuthConfig config = opts_.oauth ? opts_.oauth() : XaiOAuthConfig{};
    refresh = [this, config = std::move(config)](const GrokSession& s) {
      return refresh_xai_session(s, config, clock());
    };
  }
  auto first = refresh(session);
  if (!first && is_transient_error(first.error().message)) return refresh(session);
  return first;
}

Result<GrokCredential> GrokSessions::ensure_grok_session() {
  auto cred = require_grok_session();
  if (!cred) return cred;
  // This first check takes no refresh lock, so callers with a fresh session do not wait for a
  // refresh under way.
  if (!token_expires_within(cred->expires_at_ms, kGrokRefreshMarginMs, clock())) return cred;

  auto lock = lock_grok_refresh();
  // Another caller may have refreshed while this one waited for the lock.
  cred = require_grok_session();
  if (!cred) return cred;
  if (!token_expires_within(cred->expires_at_ms, kGrokRefreshMarginMs, clock())) return cred;

  auto refreshed = refresh_grok_session(cred->session);
  if (refreshed) {
    keep_refreshed(*refreshed);
    return copy_grok_session(*refreshed);
  }
  // A failed refresh is an error only once the token has really expired, hence the margin of 0.
  // Before that the old credential is returned and a later call tries again.
  if (token_expires_within(cred->expires_at_ms, 0, clock())) {
    if (is_sign_in_not_configured(refreshed.error())) return std::move(refreshed).error();
    return Error(ErrorKind::PermissionDenied, std::string(kGrokSessionExpired));
  }
  return cred;
}

// Success means the caller may send its request again with the cached token, whether that was
// renewed here or by another request a moment ago.
Status GrokSessions::refresh_after_unauthorized() {
  const Error expired(ErrorKind::PermissionDenied, std::string(kGrokSessionExpired));
  auto lock = lock_grok_refresh();
  auto current = require_grok_session();
  if (!current) return std::move(current).error();
  const GrokSession& session = current->session;
  const bool has_refresh_token = current->refresh_token && !current->refresh_token->empty();
  const std::int64_t now = clock().now_ms();
  // Another request refreshed the session while this one was under way: send
  // again with the new token instead of refreshing twice.
  const bool just_refreshed =
      has_refresh_token && !token_expires_within(current->expires_at_ms, kGrokRefreshMarginMs, clock()) &&
      now >= 0 && static_cast<std::uint64_t>(now) < session.obtained_at_ms + kGrokJustRefreshedMs;
  if (just_refreshed) return {};
  if (!has_refresh_token) return expired;
  auto refreshed = refresh_grok_session(session);
  if (!refreshed) {
    // Missing configuration keeps its own error, since signing in again would not cure it; other
    // failures read as an expired session.
    if (is_sign_in_not_configured(refreshed.error())) return std::move(refreshed).error();
    return expired;
  }
  keep_refreshed(*refreshed);
  return {};
}

}  // namespace vessarin::credentials
