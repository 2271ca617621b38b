/*
 * Runs the two OAuth sign-ins to xAI and a separate token revocation. Both sign-ins take the
 * client id, an HTTP client and the discovery document first, then obtain a token reply, join it
 * with the userinfo claims into a GrokSession and hand that to finish_grok_sign_in. The device
 * flow gets its token by polling in a loop; the browser flow gets it inside a callback run while
 * the loopback listener waits. Failures travel back as Result errors whose text can reach the
 * user, so the wording matters.
 */
#include "credentials/xai_sign_in.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "credentials/codex_sign_in.hpp"
#include "credentials/oauth_callback.hpp"
#include "credentials/oauth_http.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

constexpr std::string_view kGrokPhoneProvider = "grok";

// Returns a reference, so a clock set in the context must outlive the whole sign-in.
const Clock& clock_of(const XaiSignInContext& context) {
  return context.clock != nullptr ? *context.clock : system_clock();
}

Error sign_in_failure(std::string text) { return Error(ErrorKind::Other, std::move(text)); }

std::string label_of(const GrokSession& s) {
  if (s.email) return *s.email;
  if (s.name) return *s.name;
  return "signed in";
}

// The error text of a failed poll, or nullopt to keep polling (with `interval_s` updated).
std::optional<std::string> poll_error(std::string_view body, std::uint64_t& interval_s) {
  // A body that cannot be read becomes an empty response, which the next test treats like a reply
  // without an error code: polling ends with the description or the general failure text.
  auto reply = read_oauth_error_response(body);
  OAuthErrorResponse err = reply ? std::move(reply).value() : OAuthErrorResponse{};
  if (!err.error) return err.error_description.value_or(std::string(kGrokDeviceFailed));
  const std::string& code = *err.error;
  if (code == "authorization_pending") return std::nullopt;
  // The interval belongs to the caller's loop, so the longer pause holds for every later poll:
  // starting from 5 s, two slow_down replies give 10 s and then 15 s.
  if (code == "slow_down") {
    interval_s = device_slowed_interval_s(interval_s);
    return std::nullopt;
  }
  if (code == "access_denied") return std::string(kGrokDeviceDeclined);
  if (code == "expired_token") return std::string(kGrokDeviceExpired);
  // Any other code is final. Its description is preferred for display, and the bare code is the
  // fallback.
  return err.error_description.value_or(code);
}

}  // namespace

// An interval of 0 becomes 1 s, so the loop cannot poll without a pause, and 60 becomes 15 s.
std::uint64_t device_poll_interval_s(std::optional<std::uint64_t> interval) {
  if (!interval) return kDevicePollDefaultS;
  return std::clamp(*interval, kDevicePollMinS, kDevicePollMaxS);
}

// The ceiling here is higher than that of the first interval, so a challenge already at 15 s can
// still slow down, to 20, 25 and then 30 s, where it stays.
std::uint64_t device_slowed_interval_s(std::uint64_t interval_s) {
  return std::min(interval_s + kDeviceSlowDownStepS, kDeviceSlowDownMaxS);
}

// With the clock at 10000 ms, a lifetime of 0 counts as 1 s and gives 11000, while 600 gives
// 610000.
std::int64_t device_deadline_ms(std::int64_t monotonic_now_ms, std::uint64_t expires_in_s) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t secs = std::max<std::uint64_t>(expires_in_s, 1);
  // The lifetime is capped before the cast, because a larger unsigned value would turn negative
  // and put the deadline in the past.
  const std::int64_t span = timefmt::saturating_mul(static_cast<std::int64_t>(std::min(secs, kMax)), 1000);
  return timefmt::saturating_add(monotonic_now_ms, span);
}

void announce_device_challenge(PhoneHubServices& hub, const DeviceAuthorizationResponse& c) {
  hub.publish(DeviceAuthorizationEvent{std::string(kGrokPhoneProvider), c.verification_uri, c.verification_uri_complete,
                                       c.user_code, c.expires_in});
}

// Blocks the calling thread until approval, refusal or expiry. The client id is checked first, so
// a missing one fails before any request is sent.
Result<GrokSession> xai_device_authorization(PhoneHubServices& hub, const XaiSignInContext& context) {
  const Clock& clock = clock_of(context);
  auto client_id = require_xai_client_id(context.oauth);
  if (!client_id) return std::move(client_id).error();
  auto client = OAuthHttpClient::create();
  if (!client) return std::move(client).error();
  const DiscoveryDoc doc = discover_xai_openid_configuration(**client, context.oauth);

  context.log.write("requesting device authorization");
  auto started = (*client)->post_form(doc.device_authorization_endpoint,
                                      {{"client_id", *client_id}, {"scope", std::string(kXaiOAuthScope)}});
  if (!started) return sign_in_failure("Could not start device sign-in: " + started.error().message);
  // The refusal text is picked from the most to the least specific: the issuer's description, its
  // error code, then a fixed sentence.
  if (!started->success()) {
    auto err = read_oauth_error_response(started->body);
    if (err && err->error_description) return sign_in_failure(*err->error_description);
    if (err && err->error) return sign_in_failure(*err->error);
    return sign_in_failure("xAI rejected the device sign-in request.");
  }
  auto challenge = read_device_authorization_response(started->body);
  if (!challenge) return sign_in_failure("Could not read xAI's device sign-in response: " + challenge.error().message);
  // Polling needs the device code and the user needs the other two. Checking before the
  // announcement keeps an unusable challenge off the phone.
  if (challenge->device_code.empty() || challenge->user_code.empty() || challenge->verification_uri.empty()) {
    return sign_in_failure(std::string(kGrokDeviceIncomplete));
  }
  announce_device_challenge(hub, *challenge);
  context.log.write("device authorization challenge announced");

  // The monotonic clock keeps a change of the system time from shortening or extending the wait.
  const std::int64_t deadline = device_deadline_ms(clock.monotonic_ms(), challenge->expires_in);
  std::uint64_t interval_s = device_poll_interval_s(challenge->interval);
  for (;;) {
    // The deadline is tested before each pause, and the pause comes before each request. Leaving
    // request time aside, a 10 s lifetime with a 5 s interval polls at 5 s and 10 s, then reports
    // expiry.
    if (clock.monotonic_ms() >= deadline) return sign_in_failure(std::string(kGrokDeviceExpired));
    clock.sleep_ms(static_cast<std::int64_t>(interval_s) * 1000);
    auto polled = (*client)->post_form(doc.token_endpoint,
                                       {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                        {"device_code", challenge->device_code},
                                        {"client_id", *client_id}});
    // No usable answer at all ends the sign-in here; an HTTP error answer goes to poll_error,
    // since "not approved yet" also arrives that way.
    if (!polled) return sign_in_failure("Could not check device sign-in: " + polled.error().message);
    if (!polled->success()) {
      if (auto error = poll_error(polled->body, interval_s)) return sign_in_failure(std::move(*error));
      continue;
    }
    auto token = read_token_response(polled->body);
    if (!token) return sign_in_failure("Could not read xAI's sign-in token: " + token.error().message);
    // The session is built with wall-clock time, the same clock that verify_saved_grok_session
    // later compares with its expiry.
    const Json claims = fetch_userinfo_claims(**client, doc, token->access_token);
    context.log.write("device sign-in completed");
    return grok_session_from_token(*token, claims, clock.now_ms());
  }
}

Result<GrokSession> verify_saved_grok_session(GrokSessions& sessions, std::string_view access_token,
                                              const Clock& clock) {
  auto stored = sessions.load_stored_grok_session();
  if (!stored) {
    return sign_in_failure("Grok sign-in finished, but Vessarin could not reload the saved session. Retry the sign-in.");
  }
  // Catches a store that still hands back an earlier session although the save reported success.
  if (stored->access_token != access_token) {
    return sign_in_failure("Grok sign-in finished, but Vessarin reloaded an older saved session. Retry the sign-in.");
  }
  const std::int64_t now = clock.now_ms();
  // The sign is tested first because a negative time cast to unsigned would be huge and make every
  // session look expired. A session expiring exactly now counts as expired.
  if (now >= 0 && static_cast<std::uint64_t>(now) >= stored->expires_at_ms) {
    return sign_in_failure("Grok sign-in returned an already-expired session. Retry the sign-in.");
  }
  // Reached only after all checks, so a rejected session does not replace the cached one here.
  sessions.set_grok_session_cache(*stored);
  return std::move(stored).value();
}

// The label comes from the reloaded session, so it describes what was really stored.
Result<std::string> finish_grok_sign_in(GrokSessions& sessions, const GrokSession& session, const Clock& clock) {
  if (auto saved = sessions.save(session); !saved) return std::move(saved).error();
  auto verified = verify_saved_grok_session(sessions, session.access_token, clock);
  if (!verified) return std::move(verified).error();
  return label_of(*verified);
}

Result<std::string> xai_device_sign_in(GrokSessions& sessions, PhoneHubServices& hub, const XaiSignInContext& context) {
  // The lambda gathers every early return into one outcome, so the phone gets both events after a
  // failure too.
  Result<std::string> outcome = [&]() -> Result<std::string> {
    auto session = xai_device_authorization(hub, context);
    if (!session) return std::move(session).error();
    return finish_grok_sign_in(sessions, *session, clock_of(context));
  }();
  // Asked of the sessions rather than taken from the outcome: a failed attempt can still report
  // connected when an earlier session is available.
  const bool connected = static_cast<bool>(sessions.require_grok_session());
  hub.publish(ProviderAuthStatusEvent{std::string(kGrokPhoneProvider), connected});
  hub.publish(DeviceAuthorizationCompleteEvent{std::string(kGrokPhoneProvider), static_cast<bool>(outcome),
                                               outcome ? std::string(kGrokDeviceConnected) : outcome.error().message});
  return outcome;
}

Result<std::string> xai_browser_sign_in(GrokSessions& sessions, const BrowserOpener& open_browser,
                                        const XaiSignInContext& context, const XaiBrowserSignInOptions& options) {
  const Clock& clock = clock_of(context);
  auto client_id = require_xai_client_id(context.oauth);
  if (!client_id) return std::move(client_id).error();
  auto client = OAuthHttpClient::create();
  if (!client) return std::move(client).error();
  const DiscoveryDoc doc = discover_xai_openid_configuration(**client, context.oauth);

  // Only the challenge goes into the browser's URL; the verifier is first sent with the token
  // exchange, which proves that both come from the same program.
  const PkcePair pkce = make_pkce_pair();
  const std::string state = encoding::uuid_v4();
  // The listener is bound before the browser opens, so the redirect has somewhere to arrive.
  auto listener = LoopbackListener::bind(options.callback_port);
  if (!listener) {
    context.log.write("could not bind the callback listener");
    return std::move(listener).error();
  }
  // The port is read back from the listener because a requested port of 0 leaves the choice to the
  // system. The token exchange must repeat this exact URI.
  const std::string redirect_uri = loopback_redirect_uri(listener->port());
  const std::string url = doc.authorization_endpoint + "?" +
                          form_urlencode({{"client_id", *client_id},
                                          {"response_type", "code"},
                                          {"redirect_uri", redirect_uri},
                                          {"scope", std::string(kXaiOAuthScope)},
                                          {"state", state},
                                          {"code_challenge", pkce.challenge},
                                          {"code_challenge_method", "S256"}});
  context.log.write("opening the browser for sign-in");
  if (auto opened = open_browser(url); !opened) {
    context.log.write("could not open the browser");
    return sign_in_failure("Could not open browser: " + opened.error().message);
  }
  // Carries the label out of the callback, which can itself return only a Status.
  std::optional<Result<std::string>> finished;
  CallbackWaitOptions wait;
  wait.clock = context.clock;
  wait.log = context.log;
  wait.cancel = options.cancel;
  // Captures this function's locals by reference, so it must not run after this function returns.
  wait.finish = [&](const std::string& code) -> Status {
    auto reply = (*client)->post_form(doc.token_endpoint, {{"grant_type", "authorization_code"},
                                                           {"code", code},
                                                           {"redirect_uri", redirect_uri},
                                                           {"client_id", *client_id},
                                                           {"code_verifier", pkce.verifier}});
    if (!reply) return std::move(reply).error();
    if (!reply->success()) {
      context.log.write_status(" token exchange failed with HTTP ", reply->status);
      return sign_in_failure("Token exchange failed: HTTP " + std::to_string(reply->status));
    }
    auto token = read_token_response(reply->body);
    if (!token) return std::move(token).error();
    const Json claims = fetch_userinfo_claims(**client, doc, token->access_token);
    context.log.write("browser sign-in completed");
    finished = finish_grok_sign_in(sessions, grok_session_from_token(*token, claims, clock.now_ms()), clock);
    // Passing the error on lets the waiting side see that the sign-in failed even though a code
    // arrived.
    if (!*finished) return finished->error();
    return {};
  };
  auto code = wait_for_oauth_callback(std::move(listener).value(), state, wait);
  if (!code) return std::move(code).error();
  // Needs a successful wait to mean that the callback ran: the callback returns success only after
  // filling this value.
  return std::move(*finished);
}

// True means only that a revocation request was attempted, not that the issuer accepted it.
bool revoke_grok_session(const GrokSession& session, const XaiOAuthConfig& oauth, std::int64_t limit_ms) {
  auto client_id = require_xai_client_id(oauth);
  if (!client_id || session.access_token.empty()) return false;
  auto client = OAuthHttpClient::create_with_limit(limit_ms);
  if (!client) return false;
  const DiscoveryDoc doc = discover_xai_openid_configuration(**client, oauth);
  if (doc.revocation_endpoint.empty()) return false;
  (void)(*client)->post_form(doc.revocation_endpoint, {{"token", session.access_token}, {"client_id", *client_id}});
  return true;
}

}  // namespace vessarin::credentials
