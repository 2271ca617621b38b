// The subscription sign-ins the operator starts from the window: Grok and
// ChatGPT through the browser, GitHub through its command-line tool, and the
// three sign-outs. Controls never call these directly: they hand back a
// `ProviderSignInAction` byte (the transcript's re-sign-in button, the
// Account Manager's detail column) and their host passes it to
// `handle_provider_sign_in` after drawing.
//
// The browser sign-ins, the Grok and ChatGPT sign-outs and the GitHub
// sign-out block (on the browser, the credential store, `gh`), so they run on
// the blocking pool, counted with the panel's probes so
// that the window's close raises their stop and waits for them. Each sends one
// result on a panel channel and asks for a repaint; the event drain takes it
// (`poll_sign_in_results`, `drain_github_sign_out`, and the sign-outs' read of
// the credential files `drain_model_connection`). Nothing here puts a
// token in a status text, a log line or a phone event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"

namespace vessarin::credentials {
struct GrokSession;
struct XaiOAuthConfig;
class PhoneHubServices;
}  // namespace vessarin::credentials

namespace vessarin::agent_panel {

class AccountHost;
struct ModelListState;

enum class ProviderSignInAction : std::uint8_t {
  None = 0,
  GrokSignIn = 1,
  GrokSignOut = 2,
  ChatGptSignIn = 3,
  ChatGptSignOut = 4,
  GitHubSignIn = 5,
  GitHubSignOut = 6,
};

// The byte a control writes when it has chosen nothing.
inline constexpr std::uint8_t kNoSignInAction = 255;

// The provider name paired phones know the Grok sign-in by.
inline constexpr std::string_view kGrokPhoneProvider = "grok";

// The command the GitHub sign-in leaves for the window's terminal step.
inline constexpr std::string_view kGitHubLoginCommand = "gh auth login --web --git-protocol https";

// The sign-in texts the status line shows.
inline constexpr std::string_view kGrokSignInBusy = "Grok sign-in is already in progress.";
inline constexpr std::string_view kChatGptSignInBusy = "Another subscription sign-in is already in progress.";
inline constexpr std::string_view kGrokOpeningBrowser = "Opening browser\u2026";
inline constexpr std::string_view kChatGptOpeningBrowser = "Opening browser for ChatGPT sign-in\u2026";
inline constexpr std::string_view kGitHubSignInStatus =
    "Complete GitHub sign-in in the embedded terminal \u2014 this updates on its own.";

inline constexpr std::string_view kGrokPhoneWaiting = "Waiting for Grok approval on your paired phone\u2026";

// What became of a paired phone's sign-in request.
enum class PhoneSignInOutcome : std::uint8_t {
  Ignored,  // not "grok": dropped
  Busy,     // a sign-in already runs: the phone is to be told kGrokSignInBusy
  Started,  // the device sign-in runs on the pool
};

// A paired phone asks to sign in to `provider`: only "grok" is acted on.
// While any provider's sign-in runs the request is refused (Busy); otherwise
// the panel's sign-in is marked as Grok's with kGrokPhoneWaiting and the xAI
// device sign-in runs on the blocking pool, its challenge and progress going
// to the phones through `hub`, its result through the panel's sign-in
// channel (the event drain ends the running state as for the browser
// sign-ins).
PhoneSignInOutcome take_phone_sign_in_request(AccountHost& host, std::string_view provider,
                                              std::shared_ptr<credentials::PhoneHubServices> hub, ui::Context& ctx);

// Carries out a `ProviderSignInAction` a control chose (0: none), after
// forgetting the cached answer whether any model connection exists.
void handle_provider_sign_in(AccountHost& host, std::uint8_t action, ui::Context& ctx);

// The status line of a finished `gh auth logout`: "gh logout: {error}" when it
// could not start, "gh logout: {stderr, trimmed}" on a non-zero exit, else
// "Signed out of GitHub.".
std::string github_sign_out_text(bool started, std::string_view start_error, std::optional<int> exit_code,
                                 std::string_view stderr_text);

// Takes the GitHub sign-out's result: the status line, and the GitHub state
// read again on the next frame. True when one was taken.
bool drain_github_sign_out(PanelServices& panel, ModelListState& lists);

// Tells paired phones whether a Grok session is stored now (nothing without a
// phone link).
void publish_grok_auth_status(PanelServices& panel, bool connected);

// Whether a Grok session is stored, as the panel's last read of the
// credential files found it (false without the engine's sessions).
bool grok_session_stored(PanelServices& panel);

}  // namespace vessarin::agent_panel
