// The engine's one HTTP client. Every request goes through it: model streams,
// sign-in token requests, the web tools and the dev-server readiness probe.
// A request is sent as given (method, URL, headers, body); the answer comes
// back whole (fetch) or piece by piece as it arrives (stream), on the caller's
// thread. Time limits are kept while the transfer runs:
//   - connect: the connection must be made within it;
//   - first header: the final response head (after the redirects followed)
//     must arrive within it;
//   - stall: once the head is in, no body bytes for that long ends the transfer;
//   - body: the whole body must arrive within it after the head;
//   - total: the whole transfer, in real time.
// The first-header, stall and body limits are read from the request's Clock
// (steady time when it has none), so tests can run long limits quickly. A
// CancelFlag ends the transfer at once, even while the connection is silent.
// Redirects are not followed unless the request asks for it. A host may be
// pinned to addresses checked beforehand, with a last check of every address
// a socket is opened to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/cancel.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The head of a response.
struct HttpHead {
  long status = 0;
  HttpHeaders headers;  // names as the server sent them, in order
  // The first header of that name (compared without case); empty when none.
  std::string header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
};

// An address a socket is about to be opened to.
struct SocketAddress {
  bool known = false;  // false: neither IPv4 nor IPv6
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four
};

// Answers the host:port of the URL with exactly these numeric addresses, so no
// second lookup can send the request elsewhere.
struct HttpPin {
  std::string host;  // without IPv6 brackets
  std::uint16_t port = 0;
  std::vector<std::string> addresses;  // numeric
};

enum class HttpProxy {
  Environment,         // the proxy the environment names
  DirectForLoopback,   // as Environment, but a loopback host is always reached directly
  None,                // never a proxy
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as given; a header with an empty value is sent empty. These are the
  // only headers beside the library's own framing ones (Host, Content-Length,
  // User-Agent): no Content-Type is sent unless one is given here.
  HttpHeaders headers;
  // Sent for every method but GET, with its Content-Length ("0" when empty).
  std::string body;
  std::string user_agent;  // empty: none
  bool https_only = false;  // only https is spoken (also after redirects)
  HttpProxy proxy = HttpProxy::DirectForLoopback;

  bool follow_redirects = false;
  long max_redirects = 10;

  // TLS: the peer's certificate and name are checked unless told otherwise.
  bool verify_tls = true;
  std::string ca_file;  // empty: the system store

  std::optional<HttpPin> pin;
  // Called before each socket is opened; false refuses the connection.
  std::function<bool(const SocketAddress&)> allow_socket;

  // Limits; none: no limit of that kind.
  std::optional<std::int64_t> connect_timeout_ms;
  std::optional<std::int64_t> header_timeout_ms;
  std::optional<std::int64_t> stall_timeout_ms;
  std::optional<std::int64_t> body_timeout_ms;
  std::optional<std::int64_t> total_timeout_ms;  // real time
  // Bytes of body beyond this end the transfer (0: no cap).
  std::size_t max_body_bytes = 0;

  // How often the stream's on_tick is called while the transfer runs.
  std::int64_t tick_interval_ms = 200;
  const Clock* clock = nullptr;  // null: steady time
  const CancelFlag* cancel = nullptr;
};

enum class HttpEnd {
  Complete,        // the body ended normally
  Cancelled,       // the CancelFlag was set
  ConnectTimeout,  // no connection within the connect limit
  HeaderTimeout,   // no response head within the first-header limit
  StallTimeout,    // no body bytes within the stall limit
  BodyTimeout,     // the body did not end within the body limit
  TotalTimeout,    // the transfer did not end within the total limit
  OverCap,         // the body outgrew max_body_bytes
  Stopped,         // the stream's handler asked to stop
  Refused,         // allow_socket refused the address
  TransportError,  // connecting, sending or receiving failed
};

// What went wrong below HTTP, for callers that word their own messages.
struct HttpTransportFailure {
  std::string reason;  // the library's short text for the failure
  std::string detail;  // the fuller description when there is one, else `reason`
  int os_errno = 0;    // the operating system's error, 0 when none
  // A redirect could not be followed: one too many in a row, or one to an
  // address the request may not reach (another scheme than it allows, or
  // one that does not parse).
  bool redirect = false;
};

struct HttpOutcome {
  HttpEnd end = HttpEnd::Complete;
  std::optional<HttpHead> head;  // the latest response head, once one arrived
  HttpTransportFailure failure;  // for TransportError and the time limits the library keeps
  std::int64_t elapsed_ms = 0;   // on the request's clock
  bool ok() const { return end == HttpEnd::Complete; }
  // An error naming what ended the transfer: TimedOut naming the limit,
  // Cancelled, InvalidData for the cap, Io for the rest.
  Error error(const HttpRequest& request) const;
};

// A fetched response: its outcome and the body (at most max_body_bytes; on
// OverCap the first max_body_bytes bytes).
struct HttpResponse {
  HttpOutcome outcome;
  std::string body;
  long status() const { return outcome.head ? outcome.head->status : 0; }
};

class HttpStreamSink {
 public:
  virtual ~HttpStreamSink() = default;
  // The head of the final response (interim 1xx answers, and redirects being
  // followed, are skipped). False stops the transfer.
  virtual bool on_head(const HttpHead& head) { return true; }
  // The next bytes of the body. False stops the transfer.
  virtual bool on_data(std::string_view bytes) = 0;
  // Called every tick_interval_ms while the transfer runs, also before the
  // head arrives and while the body is silent. False stops the transfer.
  virtual bool on_tick() { return true; }
};

// One client, reused for the requests made through it (one at a time; a
// second caller waits). Never throws from a request.
class HttpClient {
 public:
  // Fails when the library cannot make its handles.
  static Result<std::unique_ptr<HttpClient>> create();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpOutcome stream(const HttpRequest& request, HttpStreamSink& sink);
  HttpResponse fetch(const HttpRequest& request);

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::mutex mu_;
  std::unique_ptr<Impl> impl_;
};

// URLs as the client reads them.
enum class UrlPart { Scheme, User, Password, Host, Port, Path, Query, Fragment };

class ParsedUrl {
 public:
  // `any_scheme`: a scheme the client does not speak still parses. Errors:
  // InvalidInput with the parser's text, Other when it has no memory.
  static Result<ParsedUrl> parse(std::string_view text, bool any_scheme = false);
  // As parse, but a URL without a host ("https://") parses too, with no Host
  // part, for callers that tell that case apart.
  static Result<ParsedUrl> parse_without_host(std::string_view text);
  ParsedUrl(ParsedUrl&& other) noexcept;
  ParsedUrl& operator=(ParsedUrl&& other) noexcept;
  ~ParsedUrl();

  // The part as written; none when absent. Port: the scheme's default when
  // `default_port` and none is written.
  std::optional<std::string> part(UrlPart which, bool default_port = false) const;
  bool set_host(std::string_view host);
  // Replaces the URL by `reference` read relative to it (any scheme).
  bool follow_reference(std::string_view reference);
  std::string text() const;  // the URL as the parser writes it back

 private:
  explicit ParsedUrl(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// The absolute form of `reference` relative to `base`; empty when it cannot be
// resolved.
std::string resolve_url_reference(std::string_view base, std::string_view reference);

// Whether a URL's host (as ParsedUrl gives it: IPv6 in brackets) names this
// computer: "localhost", "[::1]" or an address in 127.0.0.0/8.
bool is_loopback_host(std::string_view host);

// The standard reason phrase of an HTTP status ("Not Found"); empty for
// codes without one.
std::string_view http_reason_phrase(long status);

}  // namespace vessarin::platform
