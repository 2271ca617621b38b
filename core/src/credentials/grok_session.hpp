// The current xAI sign-in for the rest of the program: where the GrokSession
// is stored (secret store key "oauth:grok-session", carrying over plain
// "grok-session.json" files of older builds), the in-process cache, the
// credential handed to callers, the expiry test, `ensure_grok_session`, which
// refreshes a session in its last minute, and the refresh after the provider
// refused a request as unauthorized; one refresh at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/grok_session_record.hpp"
#include "util/notice_sink.hpp"
#include "credentials/oauth.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::credentials {

namespace stdfs = std::filesystem;

class SecretStore;

inline constexpr std::string_view kGrokSessionKey = "oauth:grok-session";
inline constexpr std::string_view kGrokSessionFileName = "grok-session.json";
inline constexpr std::int64_t kGrokRefreshMarginMs = 60'000;

inline constexpr std::string_view kGrokNotSignedIn =
    "Not signed in. Open the Profile menu and choose Connect to sign in with your xAI account.";
inline constexpr std::string_view kGrokSaveUnverified =
    "Grok sign-in finished, but Vessarin could not verify the saved session. Retry the sign-in.";
inline constexpr std::string_view kGrokSessionExpired =
    "HTTP 401: Grok OAuth session expired or its refresh was rejected. Re-sign in to continue.";

struct GrokCredential {
  std::optional<std::uint64_t> expires_at_ms;
  std::string access_token;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> user_id;
  std::optional<std::string> refresh_token;
  GrokSession session;  // what a refresh starts from
};

GrokCredential copy_grok_session(const GrokSession& session);

// True when now + margin >= expiry; false without an expiry. A clock at or
// before the epoch compares the margin alone.
bool token_expires_within(std::optional<std::uint64_t> expires_at_ms, std::int64_t margin_ms, const Clock& clock);

// Whether a refresh error is worth one immediate retry (time-outs, connection
// and DNS failures, HTTP 429 and 5xx).
bool is_transient_error(std::string_view text);

// A session created by a refresh at most this long ago counts as just
// refreshed: a 401 then means the new token was refused, not that it is stale.
inline constexpr std::int64_t kGrokJustRefreshedMs = 5'000;

using GrokRefresher = std::function<Result<GrokSession>(const GrokSession&)>;
// The issuer and client id of the xAI sign-in, asked at each refresh.
using XaiOAuthSource = std::function<XaiOAuthConfig()>;

// A source that always gives `config` (tests, fixed installations).
XaiOAuthSource fixed_xai_oauth(XaiOAuthConfig config);

struct GrokSessionOptions {
  std::optional<stdfs::path> config_dir;          // where the current plain file may be
  std::vector<stdfs::path> former_config_dirs;    // the former product's folders, in order
  const Clock* clock = nullptr;                   // null: the system clock
  XaiOAuthSource oauth;                           // empty: sign-in is not configured
  GrokRefresher refresher;                        // empty: refresh_xai_session with `oauth`
};

// The options of the operator's own sign-in: the per-user configuration
// folder, the former product's folders, and the client id read from the
// per-user settings at each refresh.
GrokSessionOptions user_grok_session_options();

class GrokSessions {
 public:
  // `secrets` holds the stored session and must outlive this object;
  // `notices` hears of a refreshed session that could not be saved.
  GrokSessions(SecretStore& secrets, NoticeSink notices, GrokSessionOptions options);
  GrokSessions(const GrokSessions&) = delete;
  GrokSessions& operator=(const GrokSessions&) = delete;

  std::optional<GrokSession> current_grok_session();
  Result<GrokCredential> require_grok_session();
  // Caches the session, stores it durably and verifies it by reading it back;
  // then removes the current folder's legacy plain file.
  Status save(const GrokSession& session);
  // The current credential, refreshed first when it expires within a minute.
  // Concurrent callers share one refresh.
  Result<GrokCredential> ensure_grok_session();
  // After the provider answered a request with HTTP 401: refreshes the stored
  // session (unless it was refreshed a moment ago) so the request can be sent
  // again. An error is the text that ends the run: not signed in, sign-in not
  // configured, or the session expired (no refresh token, refresh refused).
  Status refresh_after_unauthorized();
  // One refresh, retried once at once after a transient failure. Stores nothing.
  Result<GrokSession> refresh_grok_session(const GrokSession& session);

  // Access to the cache slot while the guard lives (sign-out empties it).
  struct CacheAccess {
    std::unique_lock<std::mutex> lock;
    std::optional<GrokSession>& slot;
  };
  CacheAccess lock_grok_session_cache();

  std::optional<stdfs::path> grok_session_path() const;
  std::vector<stdfs::path> grok_session_file_candidates() const;

  // The stored record, read past the cache (a sign-in verifies what it saved).
  std::optional<GrokSession> load_stored_grok_session();
  void set_grok_session_cache(const GrokSession& session);

 private:
  // Saves a refreshed session; when that fails the session stays in use from
  // the cache and the operator is told the sign-in was not kept.
  void keep_refreshed(const GrokSession& session);
  std::unique_lock<std::mutex> lock_grok_refresh();
  const Clock& clock() const;

  SecretStore& secrets_;
  NoticeSink notices_;
  GrokSessionOptions opts_;
  std::mutex cache_mu_;
  std::optional<GrokSession> cache_;
  std::mutex refresh_mu_;
};

}  // namespace vessarin::credentials
