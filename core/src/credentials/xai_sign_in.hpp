// The two xAI sign-ins that end in a stored GrokSession: the device sign-in
// (RFC 8628) that a paired phone asks for, reporting its progress through the
// phone hub, and the browser sign-in (authorization code with PKCE) through
// the loopback callback listener. Both end by storing the session and
// reloading it from the store to verify it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "credentials/browser_opener.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/oauth.hpp"
#include "credentials/phone_hub.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::credentials {

inline constexpr std::uint64_t kDevicePollDefaultS = 5;
inline constexpr std::uint64_t kDevicePollMinS = 1;
inline constexpr std::uint64_t kDevicePollMaxS = 15;
inline constexpr std::uint64_t kDeviceSlowDownStepS = 5;
inline constexpr std::uint64_t kDeviceSlowDownMaxS = 30;

inline constexpr std::string_view kGrokDeviceConnected = "Grok is connected on this desktop.";
inline constexpr std::string_view kGrokDeviceDeclined = "Grok device sign-in was declined.";
inline constexpr std::string_view kGrokDeviceExpired = "Grok device sign-in expired before it was approved.";
inline constexpr std::string_view kGrokDeviceFailed = "Grok device sign-in failed.";
inline constexpr std::string_view kGrokDeviceIncomplete = "xAI returned an incomplete device sign-in challenge.";

// The first poll interval of a challenge, in seconds: clamped to 1..15, 5 without one.
std::uint64_t device_poll_interval_s(std::optional<std::uint64_t> interval);
// The interval after a "slow_down": 5 s more, at most 30 s.
std::uint64_t device_slowed_interval_s(std::uint64_t interval_s);
// The monotonic deadline of a challenge: now + max(expires_in, 1) s,
// saturating to the latest instant the clock can express.
std::int64_t device_deadline_ms(std::int64_t monotonic_now_ms, std::uint64_t expires_in_s);

struct XaiSignInContext {
  XaiOAuthConfig oauth;
  const Clock* clock = nullptr;                   // null: the system clock
  OAuthDebugLog log = OAuthDebugLog::standard();  // never sees a token, code or state
};

// Publishes the DeviceAuthorization event of a challenge (never its device code).
void announce_device_challenge(PhoneHubServices& hub, const DeviceAuthorizationResponse& challenge);

// Requests a device challenge, announces it, polls until approval and builds
// the session (not stored).
Result<GrokSession> xai_device_authorization(PhoneHubServices& hub, const XaiSignInContext& context);

// Reloads the stored session and checks it is the new one and not expired;
// the reloaded session becomes the current one.
Result<GrokSession> verify_saved_grok_session(GrokSessions& sessions, std::string_view access_token,
                                              const Clock& clock);

// Stores and verifies a new session; the result is its label (e-mail, else
// name, else "signed in").
Result<std::string> finish_grok_sign_in(GrokSessions& sessions, const GrokSession& session, const Clock& clock);

// The whole device sign-in: the flow, finishing, then ProviderAuthStatus and
// DeviceAuthorizationComplete to the phone. The result is the label or the
// error text the application shows.
Result<std::string> xai_device_sign_in(GrokSessions& sessions, PhoneHubServices& hub, const XaiSignInContext& context);

struct XaiBrowserSignInOptions {
  std::uint16_t callback_port = kGrokCallbackPort;  // 0: a free port (tests)
  const CancelFlag* cancel = nullptr;                // raised: the wait for the browser ends
};

// The browser sign-in as the account panel runs it (off the window's thread):
// discovery, PKCE and state, the listener, the browser, the code exchange,
// userinfo, finishing. Publishes nothing.
Result<std::string> xai_browser_sign_in(GrokSessions& sessions, const BrowserOpener& open_browser,
                                        const XaiSignInContext& context, const XaiBrowserSignInOptions& options = {});

inline constexpr std::int64_t kGrokRevokeLimitMs = 8'000;

// Asks the issuer to revoke a signed-out session's access token: discovery,
// then the form `token`, `client_id` to its revocation endpoint, each request
// limited to `limit_ms`. Best effort: the answer and every failure are
// ignored (the session is already forgotten locally); false when no request
// could be sent (no client id, no revocation endpoint).
bool revoke_grok_session(const GrokSession& session, const XaiOAuthConfig& oauth,
                         std::int64_t limit_ms = kGrokRevokeLimitMs);

}  // namespace vessarin::credentials
