/*
 * Waits on loopback sockets for the browser to come back from an OAuth sign-in and turns its
 * request into an authorization code or an error. A LoopbackListener is bound first, since its
 * port belongs in the redirect URI, and is then handed over to wait_for_oauth_callback, which owns
 * and closes it. A connection that brings data is read, judged by its query, passed to the
 * optional finish step, answered with a page and drained. The ignore_codeless option splits this
 * path: off, read_request and decide let the first request with data end the wait; on,
 * read_whole_request and decide_served answer requests without a code and keep waiting.
 */
#include "credentials/oauth_callback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::credentials {
namespace {

// Inline, so the page needs no second request for a stylesheet, which a listener about to close
// could not serve.
constexpr const char* kStyle =
    "<style>html,body{margin:0;height:100%;background:#0a0a0a;color:#e8e8e8;font-family:system-ui,sans-serif}"
    ".w{display:flex;align-items:center;justify-content:center;height:100%}"
    ".c{text-align:center;padding:2rem 3rem;border:1px solid #2a2a2a;border-radius:12px;background:#141414}"
    "</style>";

// The title, heading and paragraph go into the HTML as they are, without escaping, so they must be
// fixed texts and not values taken from the request.
std::string page(const char* status_line, std::string_view title, std::string_view heading,
                 std::string_view paragraph, bool content_length) {
  std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
  html += title;
  html += "</title>";
  html += kStyle;
  html += "</head><body><div class=\"w\"><div class=\"c\"><h1>";
  html += heading;
  html += "</h1><p>";
  html += paragraph;
  html += "</p></div></div></body></html>";
  std::string reply = status_line;
  reply += "\r\nContent-Type: text/html; charset=utf-8\r\n";
  // The length counts bytes, not characters: the dash in the ChatGPT title is three bytes in
  // UTF-8. Without this header the browser takes the connection's close as the end of the page.
  if (content_length) reply += "Content-Length: " + std::to_string(html.size()) + "\r\n";
  reply += "Connection: close\r\n\r\n";
  reply += html;
  return reply;
}

// Takes the error number as an argument because building the text may change errno. The number is
// also kept in the Error beside its text.
Error os_error_text(int err, const char* what) {
  return Error(ErrorKind::Io, std::string(what) + ": " + std::strerror(err), err);
}

// Returns nothing on purpose of its callers: a page that cannot be delivered does not change the
// sign-in's outcome.
void send_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    // One send may take only part of the data, so the offset moves by what was accepted.
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
    // process.
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Happens on a non-blocking connection whose send buffer is full. Waits up to one second for
    // room, then gives up on the page.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
      continue;
    }
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// After the reply, reads what the client still sends (the rest of an
// oversized request) until it closes, so closing does not reset the
// connection before the client has read the page.
void drain_then_close(UniqueFd conn) {
  // The raw number stays valid because conn is held by value until the function returns, and that
  // return closes it. The shutdown ends only the sending side, so the client sees the end of the
  // page while its own bytes can still be read.
  const int fd = conn.get();
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  // A silent client costs seven polls of 10 ms (rounds 0 to 6), about 70 ms. One that keeps
  // sending is cut off after 50 rounds, at most 50 * 4096 = 204,800 bytes.
  for (int rounds = 0; rounds < 50; ++rounds) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) {
      if (rounds > 5) break;
      continue;
    }
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) break;
  }
}

// Also accepts a blank line made of bare line feeds, which read_whole_request does not.
bool headers_complete(const std::string& buf) {
  return buf.find("\r\n\r\n") != std::string::npos || buf.find("\n\n") != std::string::npos;
}

// Data means there is something to judge, not that the head is complete: the byte limit and a peer
// that closes after some bytes give it too. Empty means not one byte came.
enum class ReadEnd { Data, Empty, Error, TimedOut };

// Reads the request head (up to the blank line, the byte limit or the peer's end).
ReadEnd read_request(int fd, const Clock& clock, std::int64_t deadline, std::string& buf, int& err) {
  char chunk[2048];
  for (;;) {
    // Tested before the deadline, so a request that is already complete is still returned when
    // time has just run out.
    if (buf.size() >= kCallbackMaxRequestBytes || headers_complete(buf)) return ReadEnd::Data;
    if (clock.monotonic_ms() >= deadline) return ReadEnd::TimedOut;
    // Polls in slices of 50 ms so that the deadline is checked against the given clock and not
    // left to the system's own timer.
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) {
      err = errno;
      return ReadEnd::Error;
    }
    if (ready <= 0) continue;
    // Never asks for more than the limit leaves, so buf ends at 8192 bytes at most. The test at
    // the top of the loop keeps this above zero; a zero-length recv would look like the peer's
    // close.
    std::size_t want = std::min(sizeof chunk, kCallbackMaxRequestBytes - buf.size());
    ssize_t n = ::recv(fd, chunk, want, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      // A reset before the first byte is treated like a plain close: the connection carried no
      // callback.
      if (errno == ECONNRESET && buf.empty()) return ReadEnd::Empty;
      err = errno;
      return ReadEnd::Error;
    }
    if (n == 0) return buf.empty() ? ReadEnd::Empty : ReadEnd::Data;
    buf.append(chunk, static_cast<std::size_t>(n));
  }
}

// For "GET /callback?code=abc HTTP/1.1" gives "/callback?code=abc". Runs of blanks count as one
// separator, and a line with fewer than two words gives an empty view. The result points into the
// caller's text, which must outlive it.
std::string_view second_word(std::string_view line) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t i = 0;
  int word = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (++word == 2) return line.substr(start, i - start);
  }
  return {};
}

// The flag picks the page and the result goes to the caller, so both must change together when the
// finish step fails.
struct Decision {
  Result<std::string> result;
  bool signed_in;
};

// Judges the first line alone; the headers are not looked at. With the line "GET
// /callback?code=abc&state=xyz HTTP/1.1" the query is "code=abc&state=xyz", which gives the code
// "abc" when the expected state is "xyz".
Decision decide(std::string_view request, std::string_view expected_state, const OAuthDebugLog& log) {
  std::string text = text::lossy_utf8(request);
  std::size_t nl = text.find('\n');
  // A request that fills the limit is refused only when its first line has not ended, since the
  // query may then be cut. Long headers after a complete first line do no harm. The raw size is
  // used because the lossy conversion can change the text's length.
  if (nl == std::string::npos && request.size() >= kCallbackMaxRequestBytes) {
    log.write("callback request line too long");
    return {Error(ErrorKind::InvalidData, "callback request too large"), false};
  }
  std::string_view line(text);
  if (nl != std::string::npos) line = line.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view target = second_word(line);
  std::size_t q = target.find('?');
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);

  if (auto error = query_param(query, "error")) {
    log.write("callback returned an OAuth error");
    // Caps the provider's text at 200 characters so that the error message stays short.
    return {Error(ErrorKind::PermissionDenied, "OAuth error: " + std::string(text::take_chars(*error, 200))), false};
  }
  auto state = query_param(query, "state");
  // An empty expected state matches nothing; without that test a request with a blank "state="
  // would pass.
  if (!state || expected_state.empty() || *state != expected_state) {
    log.write("callback state mismatch");
    return {Error(ErrorKind::PermissionDenied, "state parameter mismatch"), false};
  }
  auto code = query_param(query, "code");
  if (code && !code->empty()) {
    log.write("callback received authorization code");
    return {std::move(*code), true};
  }
  log.write("callback missing authorization code");
  return {Error(ErrorKind::InvalidData, "no code in callback"), false};
}

}  // namespace

// The fourth member is not given, so content_length keeps its default of true.
CallbackPage chatgpt_callback_page() {
  return CallbackPage{"Vessarin — ChatGPT sign-in", "Signed in to ChatGPT.", "Return to Vessarin."};
}

std::string callback_reply(const CallbackPage& p, bool signed_in) {
  if (signed_in) {
    return page("HTTP/1.1 200 OK", p.title, p.signed_in_heading, p.signed_in_paragraph, p.content_length);
  }
  // The failure page names no cause; the error itself goes to the caller of the wait.
  return page("HTTP/1.1 400 Bad Request", p.title, "Sign-in failed.", "Return to Vessarin and try again.",
              p.content_length);
}

CallbackWaitOptions chatgpt_callback_options(const Clock* clock) {
  CallbackWaitOptions o;
  o.clock = clock;
  o.page = chatgpt_callback_page();
  // Replaces the default, which is the standard log, with one that has no folder.
  o.log = OAuthDebugLog{std::nullopt, clock};
  return o;
}

// Close-on-exec keeps a child process from inheriting the socket and holding the port. An override
// must leave errno set on failure, since bind reads it for the error text.
UniqueFd ListenSocketFactory::open(int family) const {
  return UniqueFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

// The numbers are borrowed: the listener still owns the sockets, and they are stale after stop().
std::vector<int> LoopbackListener::fds() const {
  std::vector<int> out;
  if (fd_) out.push_back(fd_.get());
  if (fd6_) out.push_back(fd6_.get());
  return out;
}

// Binds IPv4 first, reads back the real port, then tries IPv6 on that same port. An early return
// closes whatever was opened, since each socket is held by a UniqueFd.
Result<LoopbackListener> LoopbackListener::bind(std::uint16_t port, const LoopbackBindOptions& options) {
  const ListenSocketFactory system_sockets;
  const ListenSocketFactory& sockets = options.sockets != nullptr ? *options.sockets : system_sockets;
  UniqueFd sock = sockets.open(AF_INET);
  const int fd = sock.get();
  if (!sock) return os_error_text(errno, "cannot open the sign-in callback listener");
  int one = 1;
  // Lets a new sign-in bind while an earlier one's connection is in TIME_WAIT;
  // Linux still refuses the port while another listener holds it.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    // Saved at once, because building the message below may overwrite errno.
    int err = errno;
    return Error(ErrorKind::Io,
                 "cannot listen on 127.0.0.1:" + std::to_string(port) + " for the sign-in callback: " +
                     std::strerror(err) + (err == EADDRINUSE ? " (another program is using the port)" : ""),
                 err);
  }
  // With port 0 the system picks the port, so the bound address has to be read back. The redirect
  // URI and the IPv6 socket both depend on the real number.
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) {
    // Told apart from a failed bind by its kind.
    return Error(ErrorKind::InvalidData, std::string("cannot read the sign-in callback port: ") + std::strerror(errno),
                 errno);
  }
  const std::uint16_t bound = ntohs(addr.sin_port);
  UniqueFd sock6;
  if (options.same_port_ipv6) {
    // A browser may resolve "localhost" to ::1 first; without IPv6 loopback
    // the IPv4 listener serves alone.
    UniqueFd six = sockets.open(AF_INET6);
    if (six) {
      ::setsockopt(six.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      ::setsockopt(six.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      sockaddr_in6 addr6{};
      addr6.sin6_family = AF_INET6;
      addr6.sin6_addr = in6addr_loopback;
      addr6.sin6_port = htons(bound);
      // The socket is kept only when both bind and listen worked; otherwise it closes at the end
      // of this block and sock6 stays empty.
      if (::bind(six.get(), reinterpret_cast<sockaddr*>(&addr6), sizeof addr6) == 0 && ::listen(six.get(), 8) == 0) {
        sock6 = std::move(six);
      }
    }
  }
  return LoopbackListener(std::move(sock), std::move(sock6), bound);
}

std::string loopback_redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

CallbackPage mcp_callback_page() {
  CallbackPage p;
  p.title = "Vessarin MCP sign-in";
  p.content_length = false;
  return p;
}

CallbackWaitOptions mcp_callback_options(const Clock* clock, const CancelFlag* cancel) {
  CallbackWaitOptions o;
  o.clock = clock;
  o.page = mcp_callback_page();
  o.log = OAuthDebugLog{std::nullopt, clock};
  o.cancel = cancel;
  // This switch selects read_whole_request and decide_served. The body, size and read time-out
  // settings below are used on that path alone; without it they have no effect.
  o.ignore_codeless = true;
  o.query_from_body = true;
  o.max_request_bytes = kMcpCallbackMaxRequestBytes;
  o.read_timeout_ms = kMcpCallbackReadTimeoutMs;
  return o;
}

namespace {

// The content-length of a request head (letter case ignored); 0 when missing
// or unreadable.
std::size_t callback_content_length(std::string_view head) {
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t end = head.find('\n', pos);
    // A last line without a line feed still counts; pos then becomes head.size() + 1 and ends the
    // loop.
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (text::to_lower_ascii(text::trim(line.substr(0, colon))) != "content-length") continue;
    const std::string_view value = text::trim(line.substr(colon + 1));
    // Twelve digits, at most 999,999,999,999, cannot overflow a 64-bit size. A value that is
    // empty, longer or not all digits counts as 0, so the head alone then completes the request.
    if (value.empty() || value.size() > 12) return 0;
    std::size_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
  }
  return 0;
}

// Has no time-out value: a peer that falls silent ends the request with what came, as Data or
// Empty. Oversized requests are answered but not judged.
enum class WholeRead { Data, Empty, Error, Oversized };

// Reads one request: until the peer closes, a read waits `read_timeout_ms`
// in vain, the head and as much body as it names are in, or more than `cap`
// bytes came without the head's end.
WholeRead read_whole_request(int fd, const Clock& clock, std::int64_t read_timeout_ms, std::size_t cap,
                             std::string& buf, int& err) {
  char chunk[2048];
  for (;;) {
    const std::size_t blank = buf.find("\r\n\r\n");
    if (blank != std::string::npos) {
      // With the blank line at offset 100 and a content-length of 20, the body starts at 104 and
      // the request is complete at 124 bytes.
      const std::size_t body = buf.size() - (blank + 4);
      if (body >= callback_content_length(std::string_view(buf).substr(0, blank))) return WholeRead::Data;
    } else if (buf.size() > cap) {
      return WholeRead::Oversized;
    }
    // Bounds head and body together: with a cap of 65,536 bytes, an unfinished request past
    // 131,072 is given up. A body that is already complete was returned above.
    if (buf.size() > cap + cap) return WholeRead::Oversized;  // a body past all reason
    // Set anew before each recv, so the time-out limits the peer's silence and not the length of
    // the whole request. The saturating sum keeps a huge time-out from wrapping into the past.
    const std::int64_t read_deadline = timefmt::saturating_add(clock.monotonic_ms(), read_timeout_ms);
    bool ready = false;
    while (!ready) {
      pollfd p{fd, POLLIN, 0};
      const int got = ::poll(&p, 1, 50);
      if (got < 0 && errno != EINTR) {
        err = errno;
        return WholeRead::Error;
      }
      if (got > 0) {
        // The connection is a blocking one on this path, so recv is called only after poll has
        // reported something to read.
        ready = true;
      } else if (clock.monotonic_ms() >= read_deadline) {
        return buf.empty() ? WholeRead::Empty : WholeRead::Data;
      }
    }
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == ECONNRESET && buf.empty()) return WholeRead::Empty;
      err = errno;
      return WholeRead::Error;
    }
    if (n == 0) return buf.empty() ? WholeRead::Empty : WholeRead::Data;
    buf.append(chunk, static_cast<std::size_t>(n));
  }
}

// What a served request decided: an outcome (a code or a failure), or none
// (keep waiting).
struct ServedDecision {
  std::optional<Result<std::string>> outcome;
};

ServedDecision decide_served(std::string_view request, std::string_view expected_state, bool query_from_body,
                             const OAuthDebugLog& log) {
  const std::string text = text::lossy_utf8(request);
  const std::size_t blank = text.find("\r\n\r\n");
  // Without a blank line, blank is npos, so the head is the whole text and the rest is empty.
  const std::string_view head = std::string_view(text).substr(0, blank);
  const std::string_view rest =
      blank == std::string::npos ? std::string_view() : std::string_view(text).substr(blank + 4);
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view target = second_word(line);
  const std::size_t q = target.find('?');
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  // The body stands in when the target has no query or an empty one: a POST to "/callback" with
  // the body "code=abc&state=xyz" is read like the same text after a "?". A query in the target
  // wins over the body.
  if (query.empty() && query_from_body) query = text::trim(rest);

  if (auto error = query_param(query, "error")) {
    log.write("callback returned an OAuth error");
    return {Error(ErrorKind::PermissionDenied, "OAuth error: " + std::string(text::take_chars(*error, 200)))};
  }
  auto code = query_param(query, "code");
  // Comes before the state check, unlike in decide: a request for the page's icon has no state
  // either, and would otherwise end the wait as a mismatch.
  if (!code || code->empty()) {
    log.write("callback without a code ignored");
    return {};
  }
  auto state = query_param(query, "state");
  if (!state || expected_state.empty() || *state != expected_state) {
    log.write("callback state mismatch");
    return {Error(ErrorKind::PermissionDenied, "state parameter mismatch")};
  }
  log.write("callback received authorization code");
  return {Result<std::string>(std::move(*code))};
}

}  // namespace

Result<std::string> wait_for_oauth_callback(LoopbackListener listener, std::string_view expected_state,
                                            const CallbackWaitOptions& options) {
  const Clock& clock = options.clock != nullptr ? *options.clock : system_clock();
  const std::vector<int> listening = listener.fds();
  for (const int lfd : listening) {
    // With non-blocking listeners accept4 returns at once when nobody has connected, so one loop
    // can serve both sockets and still watch the deadline and the cancel flag.
    int flags = ::fcntl(lfd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(lfd, F_SETFL, flags | O_NONBLOCK) != 0) {
      return os_error_text(errno, "cannot prepare the sign-in callback listener");
    }
  }
  // Fixed once for the whole wait, so ignored requests do not extend it.
  const std::int64_t deadline = timefmt::saturating_add(clock.monotonic_ms(), options.timeout_ms);
  auto timed_out = [&]() -> Result<std::string> {
    options.log.write("timed out waiting for callback");
    return Error(ErrorKind::TimedOut, "Sign-in timed out waiting for the browser.");
  };
  auto cancelled = [&] { return options.cancel != nullptr && options.cancel->is_cancelled(); };

  // Serves one accepted connection; none: keep waiting.
  auto serve = [&](UniqueFd conn) -> std::optional<Result<std::string>> {
    std::string request;
    int read_err = 0;
    if (options.ignore_codeless) {
      // Blocking reads, each bounded by the read time-out.
      const WholeRead end = read_whole_request(conn.get(), clock, options.read_timeout_ms,
                                               options.max_request_bytes, request, read_err);
      if (end == WholeRead::Empty) return std::nullopt;
      if (end == WholeRead::Error) return os_error_text(read_err, "reading the sign-in callback failed");
      ServedDecision d;
      // An oversized request leaves the outcome empty: the browser gets the failure page and the
      // wait goes on.
      if (end == WholeRead::Data) d = decide_served(request, expected_state, options.query_from_body, options.log);
      bool signed_in = d.outcome && d.outcome->ok();
      // Runs before the page is sent, so the browser stays waiting meanwhile. A failure replaces
      // the code with the error, and clearing the flag selects the failure page.
      if (signed_in && options.finish) {
        if (auto finished = options.finish(**d.outcome); !finished) {
          d.outcome = Result<std::string>(std::move(finished).error());
          signed_in = false;
        }
      }
      send_all(conn.get(), callback_reply(options.page, signed_in));
      drain_then_close(std::move(conn));
      return std::move(d.outcome);
    }
    ReadEnd end = read_request(conn.get(), clock, deadline, request, read_err);
    if (end == ReadEnd::Empty) {
      // A connection that closes without a byte (a browser's spare
      // connection, a port probe) is not the callback: keep waiting.
      return std::nullopt;
    }
    if (end == ReadEnd::Error) {
      return os_error_text(read_err, "reading the sign-in callback failed");
    }
    // The deadline given to read_request is that of the whole wait, so running out without a byte
    // ends the wait and not just this connection.
    if (end == ReadEnd::TimedOut && request.empty()) {
      return timed_out();
    }

    // The checks come first so that the page tells the truth about the outcome.
    Decision d = decide(request, expected_state, options.log);
    if (d.signed_in && options.finish) {
      if (auto finished = options.finish(*d.result); !finished) {
        d.result = std::move(finished).error();
        d.signed_in = false;
      }
    }
    send_all(conn.get(), callback_reply(options.page, d.signed_in));
    drain_then_close(std::move(conn));
    return std::move(d.result);
  };

  for (;;) {
    if (options.ignore_codeless && cancelled()) return Error(ErrorKind::Cancelled, "Sign-in cancelled.");
    for (const int lfd : listening) {
      UniqueFd conn(::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn) {
        const int err = errno;
        // No one is waiting, a signal came in, or the client left before it was accepted. None of
        // these is a listener failure, so the next socket gets its turn.
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) continue;
        return os_error_text(err, "sign-in callback listener failed");
      }
      // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
      // set here for read_request. The other path keeps its connection blocking.
      if (!options.ignore_codeless) {
        const int cflags = ::fcntl(conn.get(), F_GETFL, 0);
        if (cflags >= 0) ::fcntl(conn.get(), F_SETFL, cflags | O_NONBLOCK);
      }
      if (auto outcome = serve(std::move(conn))) {
        // Frees the port as soon as the outcome is known. Every other return frees it too, because
        // the listener is held by value.
        listener.stop();
        return std::move(*outcome);
      }
      // Serving an ignored request can take seconds, so the flag is looked at again before the
      // next socket.
      if (options.ignore_codeless && cancelled()) return Error(ErrorKind::Cancelled, "Sign-in cancelled.");
    }
    // Checked after the sockets, so a browser already queued when time runs out is still served,
    // and even a zero time-out gives each socket one try.
    if (clock.monotonic_ms() >= deadline) return timed_out();
    if (cancelled()) return Error(ErrorKind::Cancelled, "Sign-in cancelled.");
    // Sleeps through the clock, so a substitute clock controls the pace of the wait. The pause
    // also bounds how long an idle wait takes to notice a cancel.
    clock.sleep_ms(50);
  }
}

}  // namespace vessarin::credentials
