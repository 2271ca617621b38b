// The ChatGPT browser sign-in: authorization code with PKCE (S256) against the
// ChatGPT issuer, the code received by the loopback listener on port 1455,
// exchanged at the token endpoint and stored as the CodexSession.
#pragma once

#include <string>

#include "credentials/browser_opener.hpp"
#include "credentials/codex_session.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"

namespace vessarin::credentials {

struct PkcePair {
  std::string verifier;   // 43 characters: two random UUIDs' bytes, Base64url
  std::string challenge;  // Base64url SHA-256 of the verifier
};
PkcePair make_pkce_pair();

// The authorize URL with its parameters in the issuer's expected order.
std::string codex_authorize_url(const CodexOAuthConfig& config, std::string_view client_id,
                                std::string_view challenge, std::string_view state);

// Blocks until the browser came back (at most 300 s) and the session is
// stored. The result is the account's label (e-mail, else plan, else
// "ChatGPT") or the error text to show. The window runs it off its thread and
// repaints when it returns.
// A raised `cancel` ends the wait for the browser ("Sign-in cancelled.").
Result<std::string> codex_browser_sign_in(CodexSessions& sessions, const BrowserOpener& open_browser,
                                          const CancelFlag* cancel = nullptr);

}  // namespace vessarin::credentials
