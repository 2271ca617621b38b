// The one-shot loopback listener of the browser sign-in: it waits (at most
// 300 s by the Clock) for the browser's redirect to http://127.0.0.1:<port>/callback
// (and, when asked, [::1] on the same port), checks `state`, answers with a
// small page and yields the authorization code. Each sign-in picks its rules:
// the first request decides, or (the MCP sign-in) requests without a code
// are answered and ignored, a form POST is read, heads up to 64 KiB.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>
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

// Opens the listening sockets of a callback listener (tests refuse one).
class ListenSocketFactory {
 public:
  virtual ~ListenSocketFactory() = default;
  // A stream socket of `family` (AF_INET, AF_INET6), close-on-exec; an
  // invalid one with errno set when it cannot be had.
  virtual UniqueFd open(int family) const;
};

struct LoopbackBindOptions {
  // Also listen on [::1] with the IPv4 port, when that can be bound; a
  // failure there is silent and the listener stays IPv4 alone.
  bool same_port_ipv6 = false;
  const ListenSocketFactory* sockets = nullptr;  // null: the system's
};

class LoopbackListener {
 public:
  // Listens on 127.0.0.1:`port` (0 picks a free port). A busy port is an
  // error naming the port; a bound address that cannot be read is one of
  // kind InvalidData.
  static Result<LoopbackListener> bind(std::uint16_t port, const LoopbackBindOptions& options = {});

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_.get(); }
  // The IPv6 companion's socket, -1 without one.
  int ipv6_fd() const { return fd6_.get(); }
  bool has_ipv6() const { return static_cast<bool>(fd6_); }
  // The listening sockets in the order they are served: IPv4 first.
  std::vector<int> fds() const;
  // Stops listening now (dropping the listener does the same).
  void stop() {
    fd_.reset();
    fd6_.reset();
  }

 private:
  LoopbackListener(UniqueFd fd, UniqueFd fd6, std::uint16_t port)
      : fd_(std::move(fd)), fd6_(std::move(fd6)), port_(port) {}
  UniqueFd fd_;
  UniqueFd fd6_;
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
  // Whether the reply names its length; the page is always followed by the
  // connection's close.
  bool content_length = true;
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
  // Keep serving: a request without a code (the page's icon, a reload, an
  // empty code) is answered with the failure page and the wait goes on.
  // Off: the first request that carries data decides.
  bool ignore_codeless = false;
  // A target without a query is read by the request's body (a form POST);
  // the body is read as far as its Content-Length.
  bool query_from_body = false;
  std::size_t max_request_bytes = kCallbackMaxRequestBytes;
  // How long one read waits for the peer (0: up to the wait's deadline).
  std::int64_t read_timeout_ms = 0;
};

// The ChatGPT variant: its page, and no debug-log lines.
CallbackWaitOptions chatgpt_callback_options(const Clock* clock = nullptr);

// Serves the first request that carries data (with `ignore_codeless`, the
// first that carries a code or an error) on any of the listener's sockets and
// closes the listener. The page
// says "Signed in." only when the state matches, a code arrived and `finish`
// (when given) succeeded; otherwise
// it says the sign-in failed. Results: the code, or "OAuth error: <value>",
// "state parameter mismatch", "no code in callback",
// "Sign-in timed out waiting for the browser.", or an OS error text.
// The MCP sign-in's: "Vessarin MCP sign-in", no length header.
CallbackPage mcp_callback_page();
inline constexpr std::size_t kMcpCallbackMaxRequestBytes = 65'536;
inline constexpr std::int64_t kMcpCallbackReadTimeoutMs = 2'000;
// The MCP sign-in's wait: its page, code-less requests ignored, a form POST
// read, heads up to 64 KiB, 2 s reads, no debug-log lines.
CallbackWaitOptions mcp_callback_options(const Clock* clock, const CancelFlag* cancel);

Result<std::string> wait_for_oauth_callback(LoopbackListener listener, std::string_view expected_state,
                                            const CallbackWaitOptions& options = {});

}  // namespace vessarin::credentials
