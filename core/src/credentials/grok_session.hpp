// The current xAI sign-in for the rest of the program: where the GrokSession
// is stored (secret store key "oauth:grok-session", carrying over plain
// "grok-session.json" files of older builds), the in-process cache, the
// credential handed to callers, the expiry test, and `ensure_grok_session`,
// which refreshes a session in its last minute, one refresh at a time.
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

using GrokRefresher = std::function<Result<GrokSession>(const GrokSession&)>;

struct GrokSessionOptions {
  SecretStore* secrets = nullptr;                 // null: the default store
  std::optional<stdfs::path> config_dir;          // where the current plain file may be
  std::vector<stdfs::path> former_config_dirs;    // the former product's folders, in order
  const Clock* clock = nullptr;                   // null: the system clock
  XaiOAuthConfig oauth;
  GrokRefresher refresher;                        // empty: refresh_xai_session with `oauth`
};

class GrokSessions {
 public:
  explicit GrokSessions(GrokSessionOptions options);

  std::optional<GrokSession> current_grok_session();
  Result<GrokCredential> require_grok_session();
  // Caches the session, stores it durably and verifies it by reading it back;
  // then removes the current folder's legacy plain file.
  Status save(const GrokSession& session);
  // The current credential, refreshed first when it expires within a minute.
  // Concurrent callers share one refresh.
  Result<GrokCredential> ensure_grok_session();
  // One refresh, retried once at once after a transient failure. Stores nothing.
  Result<GrokSession> refresh_grok_session(const GrokSession& session);

  // Access to the cache slot while the guard lives (sign-out empties it).
  struct CacheAccess {
    std::unique_lock<std::mutex> lock;
    std::optional<GrokSession>& slot;
  };
  CacheAccess lock_grok_session_cache();
  // The lock that serialises refreshes; the turn loop holds it around its own
  // refresh-and-save after an HTTP 401.
  std::unique_lock<std::mutex> lock_grok_refresh();

  std::optional<stdfs::path> grok_session_path() const;
  std::vector<stdfs::path> grok_session_file_candidates() const;

 private:
  std::optional<GrokSession> load_stored_grok_session();
  void set_grok_session_cache(const GrokSession& session);
  SecretStore& secrets();
  const Clock& clock() const;

  GrokSessionOptions opts_;
  std::mutex cache_mu_;
  std::optional<GrokSession> cache_;
  std::mutex refresh_mu_;
};

// The process-wide instance over the default secret store and per-user folders.
GrokSessions& grok_sessions();

}  // namespace vessarin::credentials
