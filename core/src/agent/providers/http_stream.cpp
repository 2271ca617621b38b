#include "agent/providers/http_stream.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stop_token>

#include "util/text.hpp"

namespace vessarin::agent::providers {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::starts_with_ignore_ascii_case(a, b);
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equals_ignore_case(h.first, name); });
}

// A loopback address is never reached through a proxy: a proxy from the
// environment cannot see the local servers (and tests must not leave the host).
bool is_loopback_url(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return false;
  bool loopback = false;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
      std::string_view h = host;
      loopback = h == "localhost" || h == "[::1]" || h.starts_with("127.");
      curl_free(host);
    }
  }
  curl_url_cleanup(u);
  return loopback;
}

struct Transfer {
  HttpStreamHandler* handler = nullptr;
  const HttpStreamRequest* request = nullptr;
  const Clock* clock = nullptr;
  std::optional<HttpResponseHead> head;
  HttpResponseHead pending;  // the header block being read
  std::size_t body_bytes = 0;
  std::int64_t last_data_ms = 0;
  std::optional<HttpStreamEnd> abort;  // why a callback stopped the transfer
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new header block (an interim 1xx answer may come before the final one).
    t.pending = HttpResponseHead{};
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        status = status * 10 + (line[i] - '0');
        if (status > 999) break;
      }
      t.pending.status = status;
    }
    return n;
  }
  if (line.empty()) {
    if (t.pending.status >= 200 && !t.head) {
      t.head = std::move(t.pending);
      t.pending = HttpResponseHead{};
      t.last_data_ms = t.clock->monotonic_ms();
      if (!t.handler->on_head(*t.head)) {
        t.abort = HttpStreamEnd::Stopped;
        return 0;
      }
    }
    return n;
  }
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
  if (t.request->cancel != nullptr && t.request->cancel->is_cancelled()) {
    t.abort = HttpStreamEnd::Cancelled;
    return 0;
  }
  t.body_bytes += n;
  if (t.request->max_body_bytes != 0 && t.body_bytes > t.request->max_body_bytes) {
    t.abort = HttpStreamEnd::TooLarge;
    return 0;
  }
  t.last_data_ms = t.clock->monotonic_ms();
  if (!t.handler->on_data(std::string_view(data, n))) {
    t.abort = HttpStreamEnd::Stopped;
    return 0;
  }
  return n;
}

struct Waker {
  CURLM* multi;
  void operator()() const noexcept { curl_multi_wakeup(multi); }
};

struct CurlHandles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  bool added = false;
  ~CurlHandles() {
    if (added) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }
};

// libcurl's text, plus the operating system's error where there is one: the
// retry rules look for phrases such as "connection refused" or "os error 104",
// which libcurl's own wording ("Couldn't connect to server") does not carry.
std::string describe(CURL* easy, CURLcode code, const char* errbuf) {
  std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  long os_errno = 0;
  if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK && os_errno != 0) {
    detail += " (os error " + std::to_string(os_errno) + ": " + std::strerror(static_cast<int>(os_errno)) + ")";
  }
  return text::lossy_utf8(detail);
}

}  // namespace

HeaderList header_list(const RequestHeaders& headers) { return headers.entries(); }

std::string HttpResponseHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equals_ignore_case(n, name)) return v;
  }
  return {};
}

HttpStreamResult perform_http_stream(const HttpStreamRequest& request, HttpStreamHandler& handler) {
  global_init();
  HttpStreamResult result;
  const Clock& clock = request.clock != nullptr ? *request.clock : system_clock();
  const std::int64_t start = clock.monotonic_ms();

  CurlHandles h;
  h.easy = curl_easy_init();
  h.multi = curl_multi_init();
  if (h.easy == nullptr || h.multi == nullptr) {
    result.end = HttpStreamEnd::TransportError;
    result.error = "error sending request for url (" + request.url + "): could not create an HTTP client";
    return result;
  }

  Transfer t;
  t.handler = &handler;
  t.request = &request;
  t.clock = &clock;
  char errbuf[CURL_ERROR_SIZE] = {0};

  for (const auto& [name, value] : request.headers) {
    // "Name:" would remove a header in libcurl; "Name;" sends it empty.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    h.headers = curl_slist_append(h.headers, line.c_str());
  }
  const bool has_body = request.method != "GET";
  if (has_body && !request.content_type.empty() && !has_header(request.headers, "Content-Type")) {
    h.headers = curl_slist_append(h.headers, ("Content-Type: " + request.content_type).c_str());
  }
  // No "Expect: 100-continue" round trip before large bodies.
  h.headers = curl_slist_append(h.headers, "Expect:");

  CURL* c = h.easy;
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.connect_timeout_ms)));
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (is_loopback_url(request.url)) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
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
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  if (curl_multi_add_handle(h.multi, c) != CURLM_OK) {
    result.end = HttpStreamEnd::TransportError;
    result.error = "error sending request for url (" + request.url + "): could not start the transfer";
    return result;
  }
  h.added = true;

  // A cancel wakes the poll below at once instead of at its next time-out.
  std::optional<std::stop_callback<Waker>> wake_on_cancel;
  if (request.cancel != nullptr) wake_on_cancel.emplace(request.cancel->token(), Waker{h.multi});

  using Steady = std::chrono::steady_clock;
  const auto tick = std::chrono::milliseconds(std::max<std::int64_t>(1, request.tick_interval_ms));
  auto last_tick = Steady::now();
  std::optional<HttpStreamEnd> local_end;
  std::optional<CURLcode> done;

  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(h.multi, &running);
    if (mc != CURLM_OK) {
      result.end = HttpStreamEnd::TransportError;
      result.error = "error sending request for url (" + request.url + "): " + curl_multi_strerror(mc);
      result.head = std::move(t.head);
      result.elapsed_ms = clock.monotonic_ms() - start;
      return result;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &left)) {
      if (msg->msg == CURLMSG_DONE) done = msg->data.result;
    }
    if (done) break;
    if (request.cancel != nullptr && request.cancel->is_cancelled()) {
      local_end = HttpStreamEnd::Cancelled;
      break;
    }
    const std::int64_t now = clock.monotonic_ms();
    if (!t.head && request.header_timeout_ms && now - start >= *request.header_timeout_ms) {
      local_end = HttpStreamEnd::HeaderTimeout;
      break;
    }
    if (t.head && request.stall_timeout_ms && now - t.last_data_ms >= *request.stall_timeout_ms) {
      local_end = HttpStreamEnd::Stalled;
      break;
    }
    auto real_now = Steady::now();
    if (real_now - last_tick >= tick) {
      last_tick = real_now;
      if (!handler.on_tick()) {
        local_end = HttpStreamEnd::Stopped;
        break;
      }
    }
    auto until_tick = std::chrono::duration_cast<std::chrono::milliseconds>(tick - (real_now - last_tick)).count();
    int wait_ms = static_cast<int>(std::clamp<std::int64_t>(until_tick, 1, 50));
    curl_multi_poll(h.multi, nullptr, 0, wait_ms, nullptr);
  }

  result.elapsed_ms = clock.monotonic_ms() - start;
  result.head = std::move(t.head);
  if (local_end) {
    result.end = *local_end;
  } else if (*done == CURLE_OK) {
    result.end = HttpStreamEnd::Complete;
  } else if (t.abort) {
    result.end = *t.abort;
  } else {
    result.end = HttpStreamEnd::TransportError;
    result.error = result.head ? "error decoding response body: " + describe(c, *done, errbuf)
                               : "error sending request for url (" + request.url + "): " + describe(c, *done, errbuf);
    return result;
  }
  switch (result.end) {
    case HttpStreamEnd::Cancelled:
      result.error = "cancelled";
      break;
    case HttpStreamEnd::HeaderTimeout:
      result.error = "timed out waiting for response headers after " + std::to_string(result.elapsed_ms) + "ms";
      break;
    case HttpStreamEnd::Stalled:
      result.error = "no data from the server for " + std::to_string(*request.stall_timeout_ms / 1000) + "s";
      break;
    case HttpStreamEnd::TooLarge:
      result.error = "response body larger than " + std::to_string(request.max_body_bytes) + " bytes";
      break;
    case HttpStreamEnd::Stopped:
      result.error = "stopped";
      break;
    default:
      break;
  }
  return result;
}

namespace {

class SseBridge final : public HttpStreamHandler {
 public:
  static constexpr std::size_t kMaxErrorBody = 1u << 20;

  SseBridge(SseStreamHandler& user, std::size_t max_event_bytes) : user_(user), framer_(max_event_bytes) {
    forward_ = [this](const SseEventView& e) {
      if (user_.on_event(e)) return true;
      user_stopped_ = true;
      return false;
    };
  }

  bool on_head(const HttpResponseHead& head) override {
    success_ = head.success();
    return user_.on_head(head);
  }
  bool on_data(std::string_view bytes) override {
    if (!success_) {
      std::size_t room = kMaxErrorBody - error_body_.size();
      error_body_.append(bytes.substr(0, room));
      return error_body_.size() < kMaxErrorBody;
    }
    if (auto st = framer_.feed(bytes, forward_); !st) {
      framing_ = st.error().message;
      return false;
    }
    return !user_stopped_;
  }
  bool on_tick() override { return user_.on_tick(); }

  // The body ended: a last event without its blank line still counts.
  void finish() {
    if (!success_ || user_stopped_ || framing_) return;
    if (auto st = framer_.finish(forward_); !st) framing_ = st.error().message;
  }

  std::string take_error_body() { return text::lossy_utf8(error_body_); }
  const std::optional<std::string>& framing() const { return framing_; }

 private:
  SseStreamHandler& user_;
  SseFramer framer_;
  SseHandler forward_;
  bool success_ = false;
  bool user_stopped_ = false;
  std::string error_body_;
  std::optional<std::string> framing_;
};

}  // namespace

SseStreamResult perform_sse_stream(const HttpStreamRequest& request, SseStreamHandler& handler,
                                   std::size_t max_event_bytes) {
  SseBridge bridge(handler, max_event_bytes);
  SseStreamResult out;
  out.http = perform_http_stream(request, bridge);
  if (out.http.end == HttpStreamEnd::Complete) bridge.finish();
  out.error_body = bridge.take_error_body();
  out.framing = bridge.framing();
  return out;
}

std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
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

}  // namespace vessarin::agent::providers
