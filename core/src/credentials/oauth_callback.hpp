// The one-shot loopback listener of the browser sign-in: it waits (at most
// 300 s by the Clock) for the browser's redirect to http://127.0.0.1:<port>/callback,
// checks `state`, answers with a small page and yields the authorization code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "credentials/oauth.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::credentials {

inline constexpr std::int64_t kCallbackTimeoutMs = 300'000;
inline constexpr std::size_t kCallbackMaxRequestBytes = 8192;

class LoopbackListener {
 public:
  // Listens on 127.0.0.1:`port` (0 picks a free port). A busy port is an
  // error naming the port.
  static Result<LoopbackListener> bind(std::uint16_t port);

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_.get(); }
  // Stops listening now (dropping the listener does the same).
  void stop() { fd_.reset(); }

 private:
  LoopbackListener(UniqueFd fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// "http://127.0.0.1:<port>/callback"
std::string loopback_redirect_uri(std::uint16_t port);

// The page the browser is shown. The same status line, headers and style for
// every sign-in; the title and the success texts differ per provider.
struct CallbackPage {
  std::string title = "Vessarin sign-in";
  std::string signed_in_heading = "Signed in.";
  std::string signed_in_paragraph = "You can return to Vessarin.";
};

// The ChatGPT sign-in's page ("Vessarin — ChatGPT sign-in", "Signed in to ChatGPT.").
CallbackPage chatgpt_callback_page();

// The reply sent for a callback: 200 with the success page, or 400 with the
// failure page of the same title.
std::string callback_reply(const CallbackPage& page, bool signed_in);

struct CallbackWaitOptions {
  const Clock* clock = nullptr;  // null: the system clock
  CallbackPage page;
  std::int64_t timeout_ms = kCallbackTimeoutMs;
  OAuthDebugLog log = OAuthDebugLog::standard();  // a log without a folder writes nothing
  // Runs with the code while the browser still waits for its page (the token
  // exchange and the save), so the page says "Signed in" only when the whole
  // sign-in worked. Its error becomes the failure page and the result.
  std::function<Status(const std::string& code)> finish;
  // Raised when the waiter is no longer wanted (the window closes): the wait
  // ends within one poll with "Sign-in cancelled.". Null: never.
  const CancelFlag* cancel = nullptr;
};

// The ChatGPT variant: its page, and no debug-log lines.
CallbackWaitOptions chatgpt_callback_options(const Clock* clock = nullptr);

// Serves the first request that carries data and closes the listener. The page
// says "Signed in." only when the state matches, a code arrived and `finish`
// (when given) succeeded; otherwise
// it says the sign-in failed. Results: the code, or "OAuth error: <value>",
// "state parameter mismatch", "no code in callback",
// "Sign-in timed out waiting for the browser.", or an OS error text.
Result<std::string> wait_for_oauth_callback(LoopbackListener listener, std::string_view expected_state,
                                            const CallbackWaitOptions& options = {});

}  // namespace vessarin::credentials
