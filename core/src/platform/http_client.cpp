/*
 * Performs HTTP requests over libcurl and parses URLs with its URL API. A client keeps one easy
 * and one multi handle, and a mutex admits one stream() at a time, which resets the easy handle
 * and sets its options again from the request. libcurl calls back into on_header and on_body,
 * which update a Transfer on the stack of stream() and feed the caller's sink, while the loop
 * around curl_multi_perform checks cancellation, limits and ticks. fetch() is stream() with a sink
 * that collects the body. ParsedUrl owns a CURLU handle and also serves the loopback check.
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stop_token>

#include "util/blocking_check.hpp"
#include "util/text.hpp"

namespace vessarin::platform {
namespace {

// libcurl's process-wide set-up, done once before the first handle.
void global_init() {
  static std::once_flag once;
  // Other threads wait in call_once until the set-up has finished, so two clients created at once
  // cannot race in it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::starts_with_ignore_ascii_case(a, b);
}

// Empty when the URL does not parse or has no host; the loopback check then answers false.
std::string url_host(const std::string& url) {
  auto parsed = ParsedUrl::parse(url);
  if (!parsed) return {};
  return parsed->part(UrlPart::Host).value_or("");
}

// A loopback address is never reached through a proxy: a proxy from the
// environment cannot see the local servers (and tests must not leave the host).
bool is_loopback_url(const std::string& url) { return is_loopback_host(url_host(url)); }

// A colon marks an IPv6 address, which needs brackets in a resolve entry: "::1" becomes "[::1]".
std::string pin_address_text(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// A redirect the library is about to follow: its head and body are not the
// answer.
bool followed_redirect(const HttpRequest& request, const HttpHead& head) {
  // 304 lies in the range but answers a conditional request and leads nowhere. A 3xx without a
  // Location gives nothing to follow, so its head is the answer.
  return request.follow_redirects && head.status >= 300 && head.status <= 399 && head.status != 304 &&
         !head.header("Location").empty();
}

// Shared between stream() and the libcurl callbacks. Those run inside curl_multi_perform on the
// same thread, so no lock is needed.
struct Transfer {
  HttpStreamSink* sink = nullptr;
  const HttpRequest* request = nullptr;
  const Clock* clock = nullptr;
  std::optional<HttpHead> head;          // the latest final head
  HttpHead pending;                      // the header block being read
  // Unset until a head arrives that is not a followed redirect. Setting it switches the loop from
  // the first-header limit to the stall and body limits.
  std::optional<std::int64_t> first_head_ms;
  bool in_redirect = false;              // the current block is a redirect being followed
  std::size_t body_bytes = 0;
  // Set by the answer's head and moved on by accepted body chunks; the stall limit counts from
  // here.
  std::int64_t last_data_ms = 0;
  std::optional<HttpEnd> abort;          // why a callback stopped the transfer
};

// libcurl passes one complete header line per call, not null-terminated. Returning a count other
// than the one received makes it fail the transfer, so 0 is the way to stop, and `abort` keeps the
// reason.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new header block (an interim 1xx answer or a redirect may come before
    // the final one).
    t.pending = HttpHead{};
    t.in_redirect = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      // "HTTP/1.1 200 OK" gives 200, as the digits end at the second space. Leaving the loop above
      // 999 keeps a long run of digits from overflowing.
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        status = status * 10 + (line[i] - '0');
        if (status > 999) break;
      }
      t.pending.status = status;
    }
    return n;
  }
  if (line.empty()) {
    // An empty line closes the block. Interim 1xx heads fail this test and never reach the sink.
    if (t.pending.status >= 200) {
      t.head = std::move(t.pending);
      // Reset at once, so that trailer fields sent after the body gather in a block with status 0
      // and are not taken for another head.
      t.pending = HttpHead{};
      t.in_redirect = followed_redirect(*t.request, *t.head);
      // The head of a redirect being followed is not the answer: the
      // first-header limit runs on until the final head arrives.
      if (!t.in_redirect) {
        const std::int64_t now = t.clock->monotonic_ms();
        if (!t.first_head_ms) t.first_head_ms = now;
        t.last_data_ms = now;
        if (!t.sink->on_head(*t.head)) {
          t.abort = HttpEnd::Stopped;
          return 0;
        }
      }
    }
    return n;
  }
  // Split at the first colon, so a value may hold more of them. A line without a colon is skipped,
  // and a repeated name gets an entry each time.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(text::trim(line.substr(0, colon)));
    std::string value(text::trim(line.substr(colon + 1)));
    t.pending.headers.emplace_back(std::move(name), text::lossy_utf8(value));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Tested before the redirect check, so a cancel also cuts short a body that is being thrown
  // away.
  if (t.request->cancel != nullptr && t.request->cancel->is_cancelled()) {
    t.abort = HttpEnd::Cancelled;
    return 0;
  }
  if (t.in_redirect) return n;  // the body of a redirect being followed
  t.body_bytes += n;
  // The chunk that crosses the cap is not delivered at all: with a cap of 10 and 8 bytes so far, a
  // chunk of 4 makes 12 and the sink has seen only 8. A cap of 0 means none.
  if (t.request->max_body_bytes != 0 && t.body_bytes > t.request->max_body_bytes) {
    t.abort = HttpEnd::OverCap;
    return 0;
  }
  t.last_data_ms = t.clock->monotonic_ms();
  if (!t.sink->on_data(std::string_view(data, n))) {
    t.abort = HttpEnd::Stopped;
    return 0;
  }
  return n;
}

// libcurl may try another address after a refusal, so `refused` can be true for a transfer that
// succeeds. stream() therefore looks at it only after ruling out success.
struct SocketCheck {
  const HttpRequest* request = nullptr;
  bool refused = false;
};

// The last line of defence for pinning: a socket is opened only toward an
// address the request's check allows.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& check = *static_cast<SocketCheck*>(user);
  // An address that is neither IPv4 nor IPv6 leaves `known` unset, and the request's check decides
  // about it.
  SocketAddress ip;
  if (address->family == AF_INET && address->addrlen >= sizeof(sockaddr_in)) {
    // The bytes are copied in network order; an IPv4 address fills the first four.
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr, 4);
    ip.known = true;
  } else if (address->family == AF_INET6 && address->addrlen >= sizeof(sockaddr_in6)) {
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr, 16);
    ip.known = true;
  }
  if (!check.request->allow_socket(ip)) {
    check.refused = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

// curl_multi_wakeup may be called from another thread while the multi handle is in use, so a
// cancel can run this from wherever it is made.
struct Waker {
  CURLM* multi;
  void operator()() const noexcept { curl_multi_wakeup(multi); }
};

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl returns the head of the list, which is the old pointer unless the list was empty.
// Ownership is released before the reset, because the deleter would otherwise free the list that
// has just grown. On failure the old list stays owned.
void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    (void)list.release();
    list.reset(grown);
  }
}

// Must run before the easy handle is reset, since the system error number is read from its last
// transfer. The error buffer is preferred as it tells more than the code's general text, which
// fills in when the buffer is empty.
HttpTransportFailure describe(CURL* easy, CURLcode code, const char* errbuf) {
  HttpTransportFailure f;
  f.reason = curl_easy_strerror(code);
  std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : f.reason;
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  f.detail = text::lossy_utf8(detail);
  long os_errno = 0;
  if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK) f.os_errno = static_cast<int>(os_errno);
  return f;
}

std::string limit_text(const std::optional<std::int64_t>& ms) {
  return ms ? std::to_string(*ms) + " ms" : std::string("its limit");
}

}  // namespace

// IPv6 is compared with its brackets, the form in which libcurl's URL parser returns such a host.
bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

// The first match wins when a name is repeated. A missing header and one with an empty value both
// give an empty string.
std::string HttpHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equals_ignore_case(n, name)) return v;
  }
  return {};
}

// The limits and the cap in the texts come from `request`, so pass the one the outcome belongs to.
// Only a transport error leaves the switch, as its text and system error number come from
// `failure`.
Error HttpOutcome::error(const HttpRequest& request) const {
  const std::string& url = request.url;
  switch (end) {
    case HttpEnd::Complete:
      return Error(ErrorKind::Other, "request to " + url + " succeeded");
    case HttpEnd::Cancelled:
      return Error(ErrorKind::Cancelled, "request to " + url + " cancelled");
    case HttpEnd::ConnectTimeout:
      return Error(ErrorKind::TimedOut,
                   "no connection to " + url + " within the connect limit (" + limit_text(request.connect_timeout_ms) + ")");
    case HttpEnd::HeaderTimeout:
      return Error(ErrorKind::TimedOut, "no response head from " + url + " within the first-header limit (" +
                                            limit_text(request.header_timeout_ms) + ")");
    case HttpEnd::StallTimeout:
      return Error(ErrorKind::TimedOut,
                   "no data from " + url + " within the stall limit (" + limit_text(request.stall_timeout_ms) + ")");
    case HttpEnd::BodyTimeout:
      return Error(ErrorKind::TimedOut, "the body from " + url + " did not end within the body limit (" +
                                            limit_text(request.body_timeout_ms) + ")");
    case HttpEnd::TotalTimeout:
      return Error(ErrorKind::TimedOut, "the request to " + url + " did not end within the total limit (" +
                                            limit_text(request.total_timeout_ms) + ")");
    case HttpEnd::OverCap:
      return Error(ErrorKind::InvalidData, "the response from " + url + " is over the cap of " +
                                               std::to_string(request.max_body_bytes) + " bytes");
    case HttpEnd::Stopped:
      return Error(ErrorKind::Cancelled, "request to " + url + " stopped by its reader");
    case HttpEnd::Refused:
      return Error(ErrorKind::PermissionDenied, "connection for " + url + " refused: the address was not allowed");
    case HttpEnd::TransportError:
      break;
  }
  return Error(ErrorKind::Io, "request to " + url + " failed: " + failure.detail, failure.os_errno);
}

struct HttpClient::Impl {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // The easy handle goes before the multi handle, the order libcurl asks for; stream() has already
  // detached it. Either one may be null when create() failed half-way.
  ~Impl() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

Result<std::unique_ptr<HttpClient>> HttpClient::create() {
  global_init();
  auto impl = std::make_unique<Impl>();
  impl->easy = curl_easy_init();
  if (impl->easy == nullptr) return Error(ErrorKind::Other, "curl_easy_init failed");
  impl->multi = curl_multi_init();
  if (impl->multi == nullptr) return Error(ErrorKind::Other, "curl_multi_init failed");
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

namespace {

// The scheme and host of a URL, for the blocking check's report: a path or a
// query may carry a key, the origin does not.
std::string url_origin(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::size_t host_start = scheme_end + 3;
  // The authority ends at the first of these characters, so an "@" in a path or query is not
  // mistaken for the end of the user information.
  std::size_t host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = url.size();
  // The authority "u:p@host:81" is cut to "host:81". The last "@" counts, so one inside the
  // password does not leave part of it behind.
  const std::size_t at = url.substr(host_start, host_end - host_start).rfind('@');
  if (at != std::string_view::npos) host_start += at + 1;
  return std::string(url.substr(0, scheme_end + 3)) + std::string(url.substr(host_start, host_end - host_start));
}

}  // namespace

// Blocks until the transfer ends and calls the sink on the caller's thread with the lock held.
// `request` must not change meanwhile, as the callbacks and libcurl read from it throughout.
HttpOutcome HttpClient::stream(const HttpRequest& request, HttpStreamSink& sink) {
  note_blocking("http request", url_origin(request.url));
  std::lock_guard lock(mu_);
  // The system clock's monotonic time is steady time.
  const Clock& clock = request.clock != nullptr ? *request.clock : system_clock();
  const std::int64_t start = clock.monotonic_ms();
  HttpOutcome outcome;

  CURL* c = impl_->easy;
  CURLM* multi = impl_->multi;
  // Drops the last request's options, whose callback data pointed into a stack frame that is gone.
  // Open connections survive a reset and can be used again.
  curl_easy_reset(c);

  Transfer t;
  t.sink = &sink;
  t.request = &request;
  t.clock = &clock;
  SocketCheck socket_check{&request};
  char errbuf[CURL_ERROR_SIZE] = {0};

  Slist headers;
  bool caller_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // "Name:" would remove a header in libcurl; "Name;" sends it empty.
    append(headers, value.empty() ? name + ";" : name + ": " + value);
    if (text::equals_ignore_ascii_case(name, "Content-Type")) caller_content_type = true;
  }
  // libcurl labels every request that carries a body (even an empty one) as
  // a form; a request says what its body is only when the caller did.
  if (!caller_content_type) append(headers, "Content-Type:");
  // No "Expect: 100-continue" round trip before large bodies.
  append(headers, "Expect:");

  // libcurl keeps only the pointers to this list and the header list, so both must live until the
  // handle is detached.
  Slist resolve;
  if (request.pin) {
    // Builds "host:port:address,address". Host "h", port 443 and the addresses "::1" and "::2"
    // give "h:443:[::1],[::2]", and libcurl then connects there without a name lookup.
    std::string entry = pin_address_text(request.pin->host) + ":" + std::to_string(request.pin->port) + ":";
    for (std::size_t i = 0; i < request.pin->addresses.size(); ++i) {
      if (i > 0) entry += ",";
      entry += pin_address_text(request.pin->addresses[i]);
    }
    append(resolve, entry);
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
  }

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
  // Keeps libcurl from using signals for its time-outs, which would not do in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  // Without this a proxy's 200 answer to CONNECT would reach on_header and be taken for the
  // server's head.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (request.follow_redirects) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
    // The scheme rule holds for redirects too: with https_only, a redirect to plain http fails the
    // transfer.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  }
  // libcurl reads the proxy variables of the environment by itself, so that case sets nothing. A
  // no-proxy list of "*" matches every host, and an empty proxy string overrides the variables.
  switch (request.proxy) {
    case HttpProxy::Environment:
      break;
    case HttpProxy::DirectForLoopback:
      if (is_loopback_url(request.url)) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
      break;
    case HttpProxy::None:
      curl_easy_setopt(c, CURLOPT_PROXY, "");
      curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
      break;
  }
  // The first option checks the certificate chain and the second that the certificate names the
  // host. They are switched together.
  if (request.verify_tls) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  } else {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (request.connect_timeout_ms) {
    // libcurl reads 0 as "use the default limit", so a limit of 0 or less becomes 1 ms.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, *request.connect_timeout_ms)));
  }
  if (request.total_timeout_ms) {
    // Raised to 1 ms for the same reason: 0 would mean no limit at all.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, *request.total_timeout_ms)));
  }
  if (request.allow_socket) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &socket_check);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
    } else {
      // Replaces only the method word; the body options below make libcurl send the request in the
      // manner of a POST.
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Set for an empty body too, so that it goes out as "Content-Length: 0"
    // rather than with no length at all.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
    // With the size given, the body may contain null bytes. libcurl does not copy the body, it
    // reads from the request's string while sending.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  // On failure the guard below does not exist yet, so there is nothing to detach.
  if (curl_multi_add_handle(multi, c) != CURLM_OK) {
    outcome.end = HttpEnd::TransportError;
    outcome.failure.reason = outcome.failure.detail = "could not start the transfer";
    return outcome;
  }
  // Detaches the handle on every way out from here, so that the next call can add it again. Being
  // declared after the lists and the Transfer, it runs before they are destroyed.
  struct Attached {
    CURLM* multi;
    CURL* easy;
    ~Attached() { curl_multi_remove_handle(multi, easy); }
  } attached{multi, c};

  // A cancel wakes the poll below at once instead of at its next time-out.
  std::optional<std::stop_callback<Waker>> wake_on_cancel;
  // The callback's destructor unregisters it and waits for a wake-up running on another thread, so
  // none is still in progress once stream() returns.
  if (request.cancel != nullptr) wake_on_cancel.emplace(request.cancel->token(), Waker{multi});

  using Steady = std::chrono::steady_clock;
  const auto tick = std::chrono::milliseconds(std::max<std::int64_t>(1, request.tick_interval_ms));
  auto last_tick = Steady::now();
  // The loop breaks with exactly one of these two set: `local_end` when it gave up by itself,
  // `done` when libcurl finished.
  std::optional<HttpEnd> local_end;
  std::optional<CURLcode> done;

  for (;;) {
    int running = 0;
    // The header, body and socket callbacks run inside this call, so the Transfer is up to date
    // when the checks below read it.
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      outcome.end = HttpEnd::TransportError;
      outcome.failure.reason = outcome.failure.detail = curl_multi_strerror(mc);
      outcome.head = std::move(t.head);
      outcome.elapsed_ms = clock.monotonic_ms() - start;
      return outcome;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) done = msg->data.result;
    }
    // Comes before the cancel and the limits: a transfer that finished in this round is judged by
    // its own result.
    if (done) break;
    if (request.cancel != nullptr && request.cancel->is_cancelled()) {
      local_end = HttpEnd::Cancelled;
      break;
    }
    // The three limits below follow the request's clock, while the connect and total limits are
    // kept by libcurl in real time.
    const std::int64_t now = clock.monotonic_ms();
    // Counts from the start of the call, so name lookup, connecting and followed redirects all use
    // up this limit.
    if (!t.first_head_ms && request.header_timeout_ms && now - start >= *request.header_timeout_ms) {
      local_end = HttpEnd::HeaderTimeout;
      break;
    }
    // New data restarts this limit: with 2000 ms and the last data at 4000, it ends the transfer
    // at 6000.
    if (t.first_head_ms && request.stall_timeout_ms && now - t.last_data_ms >= *request.stall_timeout_ms) {
      local_end = HttpEnd::StallTimeout;
      break;
    }
    // Data does not restart this one; it counts from the answer's head, so a slow but steady body
    // still ends.
    if (t.first_head_ms && request.body_timeout_ms && now - *t.first_head_ms >= *request.body_timeout_ms) {
      local_end = HttpEnd::BodyTimeout;
      break;
    }
    auto real_now = Steady::now();
    // Ticks go by real time even when the request brings its own clock.
    if (real_now - last_tick >= tick) {
      last_tick = real_now;
      if (!sink.on_tick()) {
        local_end = HttpEnd::Stopped;
        break;
      }
    }
    auto until_tick = std::chrono::duration_cast<std::chrono::milliseconds>(tick - (real_now - last_tick)).count();
    // With a tick of 200 ms and 30 gone, 170 are left and the wait is 50; with 195 gone it is 5.
    // The upper bound makes the loop look at the limits regularly on a silent connection, and the
    // lower one keeps it from spinning.
    int wait_ms = static_cast<int>(std::clamp<std::int64_t>(until_tick, 1, 50));
    // Returns early on socket activity or a wake-up.
    curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }

  outcome.elapsed_ms = clock.monotonic_ms() - start;
  outcome.head = std::move(t.head);
  // The order matters. `done` is empty when the loop gave up, so `local_end` goes first. A
  // callback that returned 0 shows up in libcurl as a write error, so `abort` is consulted before
  // that code is described.
  if (local_end) {
    outcome.end = *local_end;
  } else if (*done == CURLE_OK) {
    outcome.end = HttpEnd::Complete;
  } else if (t.abort) {
    outcome.end = *t.abort;
  } else if (socket_check.refused) {
    outcome.end = HttpEnd::Refused;
    outcome.failure = describe(c, *done, errbuf);
  } else {
    outcome.failure = describe(c, *done, errbuf);
    // A bad scheme or malformed URL is blamed on a redirect only while one was being followed;
    // otherwise the request's own URL was at fault.
    outcome.failure.redirect = *done == CURLE_TOO_MANY_REDIRECTS ||
                               (t.in_redirect && (*done == CURLE_UNSUPPORTED_PROTOCOL || *done == CURLE_URL_MALFORMAT));
    if (*done == CURLE_OPERATION_TIMEDOUT) {
      curl_off_t connected_us = 0;
      curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected_us);
      // libcurl has one code for both of its limits. A connect time of 0 means no connection was
      // made, which counts as the connect limit if one was set.
      outcome.end = connected_us == 0 && request.connect_timeout_ms ? HttpEnd::ConnectTimeout : HttpEnd::TotalTimeout;
    } else {
      outcome.end = HttpEnd::TransportError;
    }
  }
  return outcome;
}

namespace {

// Keeps the body, at most `cap` bytes of it (0: all).
class CollectSink final : public HttpStreamSink {
 public:
  CollectSink(std::string& body, std::size_t cap) : body_(body), cap_(cap) {}
  bool on_data(std::string_view bytes) override {
    // With a cap of 10 and 8 bytes held, a chunk of 4 adds its first 2 and stops the transfer.
    // Exactly 10 bytes are still within the cap. The body never grows past the cap, so the
    // subtraction cannot wrap.
    if (cap_ != 0 && body_.size() + bytes.size() > cap_) {
      body_.append(bytes.substr(0, cap_ - body_.size()));
      over_cap_ = true;
      return false;
    }
    body_.append(bytes);
    return true;
  }
  bool over_cap() const { return over_cap_; }

 private:
  std::string& body_;
  std::size_t cap_;
  bool over_cap_ = false;
};

}  // namespace

HttpResponse HttpClient::fetch(const HttpRequest& request) {
  note_blocking("http request", url_origin(request.url));
  HttpResponse response;
  CollectSink sink(response.body, request.max_body_bytes);
  // The sink keeps the bytes up to the cap, so the transfer itself runs uncapped.
  HttpRequest uncapped = request;
  // With the cap left in, on_body would drop the crossing chunk whole and the kept part would fall
  // short of the cap. Only the copy is changed; the caller's request still has the cap for
  // HttpOutcome::error().
  uncapped.max_body_bytes = 0;
  response.outcome = stream(uncapped, sink);
  // The sink's refusal comes back as Stopped, which is turned into the true reason here.
  if (sink.over_cap() && response.outcome.end == HttpEnd::Stopped) response.outcome.end = HttpEnd::OverCap;
  return response;
}

// -- URLs ------------------------------------------------------------------------

namespace {

// A parser handle holding `text`, or the parser's refusal.
Result<CURLU*> parse_url_handle(std::string_view text, unsigned int flags) {
  global_init();
  CURLU* h = curl_url();
  if (h == nullptr) return Error(ErrorKind::Other, "out of memory");
  const std::string s(text);
  const CURLUcode rc = curl_url_set(h, CURLUPART_URL, s.c_str(), flags);
  if (rc != CURLUE_OK) {
    curl_url_cleanup(h);
    return Error(ErrorKind::InvalidInput, curl_url_strerror(rc));
  }
  return h;
}

}  // namespace

// `any_scheme` admits schemes libcurl itself cannot transfer. The new object takes over the
// handle.
Result<ParsedUrl> ParsedUrl::parse(std::string_view text, bool any_scheme) {
  auto h = parse_url_handle(text, any_scheme ? CURLU_NON_SUPPORT_SCHEME : 0);
  if (!h) return std::move(h).error();
  return ParsedUrl(*h);
}

// The flag lets the parser accept a URL whose authority is empty.
Result<ParsedUrl> ParsedUrl::parse_without_host(std::string_view text) {
  auto h = parse_url_handle(text, CURLU_NO_AUTHORITY);
  if (!h) return std::move(h).error();
  return ParsedUrl(*h);
}

// The source is left with null, so only one of the two destructors frees the handle.
ParsedUrl::ParsedUrl(ParsedUrl&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

ParsedUrl& ParsedUrl::operator=(ParsedUrl&& other) noexcept {
  // Without this test, a self-move would free the handle and then keep the dead pointer.
  if (this != &other) {
    if (handle_ != nullptr) curl_url_cleanup(static_cast<CURLU*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

ParsedUrl::~ParsedUrl() {
  if (handle_ != nullptr) curl_url_cleanup(static_cast<CURLU*>(handle_));
}

// Gives nullopt when the URL lacks the part. No decoding flag is passed, so percent escapes stay
// as they are.
std::optional<std::string> ParsedUrl::part(UrlPart which, bool default_port) const {
  CURLUPart p = CURLUPART_URL;
  switch (which) {
    case UrlPart::Scheme: p = CURLUPART_SCHEME; break;
    case UrlPart::User: p = CURLUPART_USER; break;
    case UrlPart::Password: p = CURLUPART_PASSWORD; break;
    case UrlPart::Host: p = CURLUPART_HOST; break;
    case UrlPart::Port: p = CURLUPART_PORT; break;
    case UrlPart::Path: p = CURLUPART_PATH; break;
    case UrlPart::Query: p = CURLUPART_QUERY; break;
    case UrlPart::Fragment: p = CURLUPART_FRAGMENT; break;
  }
  char* out = nullptr;
  // For an https URL that names no port, this gives "443" instead of nullopt.
  const unsigned flags = which == UrlPart::Port && default_port ? CURLU_DEFAULT_PORT : 0;
  if (curl_url_get(static_cast<CURLU*>(handle_), p, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  // The buffer belongs to libcurl's allocator, so it is copied and given back through curl_free.
  curl_free(out);
  return s;
}

bool ParsedUrl::set_host(std::string_view host) {
  const std::string h(host);
  return curl_url_set(static_cast<CURLU*>(handle_), CURLUPART_HOST, h.c_str(), 0) == CURLUE_OK;
}

// Setting a URL on a handle that already holds one resolves it against the old: path "/a/b" with
// "c" becomes "/a/c", while an absolute reference replaces everything.
bool ParsedUrl::follow_reference(std::string_view reference) {
  const std::string ref(reference);
  return curl_url_set(static_cast<CURLU*>(handle_), CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
         CURLUE_OK;
}

std::string ParsedUrl::text() const {
  char* out = nullptr;
  if (curl_url_get(static_cast<CURLU*>(handle_), CURLUPART_URL, &out, 0) != CURLUE_OK || out == nullptr) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

// An empty result means that the base did not parse or the reference was not accepted. A base path
// "/a/b" with "../c" gives "/c".
std::string resolve_url_reference(std::string_view base, std::string_view reference) {
  auto parsed = ParsedUrl::parse(base, true);
  if (!parsed) return {};
  if (!parsed->follow_reference(reference)) return {};
  return parsed->text();
}

// The views point at string literals and stay valid for the whole run. A status without an entry,
// such as 299, gives an empty view.
std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

}  // namespace vessarin::platform
