/*
 * Runs the ChatGPT sign-in from the browser page to the stored session. codex_browser_sign_in
 * checks the client id, makes the PKCE pair and state, binds the loopback port, opens the
 * authorize URL and then waits for the redirect. The `finish` callback given to the wait exchanges
 * the code, saves the session and sets the label that is returned. The verifier, state and
 * redirect address must stay the same throughout one attempt.
 */
#include "credentials/codex_sign_in.hpp"

#include <cstring>

#include "credentials/oauth_callback.hpp"
#include "credentials/oauth_http.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

// The 16 bytes of a fresh random (version 4) UUID.
std::string uuid_bytes() {
  // The UUID text has 32 hex digits once its dashes are gone, which decode to 16 bytes.
  std::string hex = encoding::uuid_v4();
  std::erase(hex, '-');
  return encoding::hex_decode(hex).value_or(std::string());
}

std::string bind_failure_text(std::uint16_t port, const Error& error) {
  // The system's own text is preferred when an OS error code is present, as it names the cause,
  // such as a port already in use.
  const std::string cause = error.os_code != 0 ? std::string(std::strerror(error.os_code)) : error.message;
  return "Could not bind localhost:" + std::to_string(port) + " for sign-in (" + cause +
         "). Is Codex/another sign-in already running?";
}

std::string sign_in_label(const CodexSession& s) {
  if (s.email) return *s.email;
  if (s.plan) return *s.plan;
  return "ChatGPT";
}

}  // namespace

PkcePair make_pkce_pair() {
  PkcePair p;
  // Two UUIDs give 32 bytes, which Base64url without padding writes as 43 characters, the shortest
  // verifier PKCE allows.
  p.verifier = encoding::base64url_encode(uuid_bytes() + uuid_bytes());
  // The hash covers the verifier's text, not the bytes behind it, because the issuer hashes the
  // text it receives.
  const auto digest = encoding::sha256(p.verifier);
  p.challenge = encoding::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return p;
}

std::string codex_authorize_url(const CodexOAuthConfig& config, std::string_view client_id,
                                std::string_view challenge, std::string_view state) {
  return config.authorize_endpoint() + "?" +
         form_urlencode({{"response_type", "code"},
                         {"client_id", std::string(client_id)},
                         {"redirect_uri", config.redirect_uri()},
                         {"scope", std::string(kCodexOAuthScope)},
                         {"code_challenge", std::string(challenge)},
                         {"code_challenge_method", "S256"},
                         {"id_token_add_organizations", "true"},
                         {"state", std::string(state)},
                         {"originator", std::string(kCodexOriginator)}});
}

Result<std::string> codex_browser_sign_in(CodexSessions& sessions, const BrowserOpener& open_browser,
                                          const CancelFlag* cancel) {
  const CodexOAuthConfig config = sessions.oauth();
  auto client_id = require_codex_client_id(config);
  if (!client_id) return std::move(client_id).error();
  auto client = OAuthHttpClient::create();
  if (!client) return std::move(client).error();

  const PkcePair pkce = make_pkce_pair();
  const std::string state = encoding::uuid_v4();
  // The port is bound before the browser opens, so a fast redirect already finds a listener.
  auto listener = LoopbackListener::bind(config.callback_port);
  if (!listener) return Error(ErrorKind::Io, bind_failure_text(config.callback_port, listener.error()));

  if (auto opened = open_browser(codex_authorize_url(config, *client_id, pkce.challenge, state)); !opened) {
    return Error(ErrorKind::Other, "Could not open browser: " + opened.error().message);
  }
  std::string label;
  CallbackWaitOptions wait = chatgpt_callback_options(&sessions.clock());
  wait.cancel = cancel;
  // The callback captures locals by reference, so it must not be kept beyond this function.
  wait.finish = [&](const std::string& code) -> Status {
    // The redirect URI must equal the one in the authorize URL, and the verifier must be the one
    // behind its challenge, or the issuer refuses the code.
    auto reply = (*client)->post_form(config.token_endpoint(), {{"grant_type", "authorization_code"},
                                                                {"code", code},
                                                                {"redirect_uri", config.redirect_uri()},
                                                                {"client_id", *client_id},
                                                                {"code_verifier", pkce.verifier}});
    if (!reply) return std::move(reply).error();
    if (!reply->success()) {
      // The body is made valid UTF-8 and cut to 200 characters so that a long error page still
      // fits a message.
      return Error(ErrorKind::Other, "Token exchange failed: HTTP " + std::to_string(reply->status) + " " +
                                         std::string(text::take_chars(text::lossy_utf8(reply->body), 200)));
    }
    auto token = read_codex_token_response(reply->body);
    if (!token) return std::move(token).error();
    const CodexSession session = codex_session_from_token(*token, sessions.clock().now_ms());
    if (auto saved = sessions.save_codex_session(session); !saved) return std::move(saved).error();
    label = sign_in_label(session);
    return {};
  };
  // Only success or failure of the wait matters here, since `finish` has already used the code and
  // filled `label`.
  auto code = wait_for_oauth_callback(std::move(listener).value(), state, wait);
  if (!code) return std::move(code).error();
  return label;
}

}  // namespace vessarin::credentials
