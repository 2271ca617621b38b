/*
 * Runs one request through the platform's HTTP client and turns its outcome into this area's own
 * end codes and error texts. perform_http_stream copies the request into the client's form and
 * passes the client's callbacks on through Bridge. perform_sse_stream puts SseBridge in the
 * handler's place, where the status seen in on_head decides whether later bytes go to the event
 * framer or into the error body. A callback that answers false stops the transfer.
 */
#include "agent/providers/http_stream.hpp"

#include <algorithm>
#include <cstring>

#include "platform/http_client.hpp"
#include "util/text.hpp"

namespace vessarin::agent::providers {
namespace {

// Equal length plus a prefix match without ASCII case amounts to whole-name equality:
// "content-type" matches "Content-Type", but "Content-Type-X" does not.
bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
    return h.first.size() == name.size() && text::starts_with_ignore_ascii_case(h.first, name);
  });
}

class Bridge final : public platform::HttpStreamSink {
 public:
  explicit Bridge(HttpStreamHandler& handler) : handler_(handler) {}
  bool on_head(const platform::HttpHead& head) override { return handler_.on_head(head); }
  bool on_data(std::string_view bytes) override { return handler_.on_data(bytes); }
  bool on_tick() override { return handler_.on_tick(); }

 private:
  HttpStreamHandler& handler_;
};

// The library's text, plus the operating system's error where there is one:
// the retry rules look for phrases such as "connection refused" or "os error
// 104", which the library's own wording ("Couldn't connect to server") does
// not carry.
std::string describe(const platform::HttpTransportFailure& failure) {
  std::string detail = failure.detail;
  if (failure.os_errno != 0) {
    detail += " (os error " + std::to_string(failure.os_errno) + ": " + std::strerror(failure.os_errno) + ")";
  }
  return text::lossy_utf8(detail);
}

}  // namespace

HeaderList header_list(const RequestHeaders& headers) { return headers.entries(); }

HttpStreamResult perform_http_stream(const HttpStreamRequest& request, HttpStreamHandler& handler) {
  HttpStreamResult result;
  // One clock both measures elapsed_ms and goes to the client for its deadlines, so a test clock
  // moves the two together.
  const Clock& clock = request.clock != nullptr ? *request.clock : system_clock();
  const std::int64_t start = clock.monotonic_ms();

  auto client = platform::HttpClient::create();
  if (!client) {
    result.end = HttpStreamEnd::TransportError;
    result.error = "error sending request for url (" + request.url + "): could not create an HTTP client";
    return result;
  }

  platform::HttpRequest http;
  http.method = request.method;
  http.url = request.url;
  http.headers = request.headers;
  const bool has_body = request.method != "GET";
  if (has_body && !request.content_type.empty() && !has_header(request.headers, "Content-Type")) {
    http.headers.emplace_back("Content-Type", request.content_type);
  }
  http.body = request.body;
  http.proxy = platform::HttpProxy::DirectForLoopback;
  http.connect_timeout_ms = request.connect_timeout_ms;
  http.header_timeout_ms = request.header_timeout_ms;
  http.stall_timeout_ms = request.stall_timeout_ms;
  http.max_body_bytes = request.max_body_bytes;
  http.tick_interval_ms = request.tick_interval_ms;
  http.clock = &clock;
  http.cancel = request.cancel;

  Bridge bridge(handler);
  platform::HttpOutcome outcome = (*client)->stream(http, bridge);
  // Elapsed time and head are filled in before the switch because its cases read them: the header
  // timeout prints the measured time, and a transport failure picks its wording by whether a head
  // arrived.
  result.elapsed_ms = clock.monotonic_ms() - start;
  result.head = std::move(outcome.head);
  switch (outcome.end) {
    case platform::HttpEnd::Complete:
      result.end = HttpStreamEnd::Complete;
      break;
    case platform::HttpEnd::Cancelled:
      result.end = HttpStreamEnd::Cancelled;
      result.error = "cancelled";
      break;
    case platform::HttpEnd::HeaderTimeout:
      result.end = HttpStreamEnd::HeaderTimeout;
      result.error = "timed out waiting for response headers after " + std::to_string(result.elapsed_ms) + "ms";
      break;
    case platform::HttpEnd::StallTimeout:
      result.end = HttpStreamEnd::Stalled;
      // Dereferencing the limit relies on the client reporting a stall only when a limit was set.
      // Whole seconds are shown, so 45500 ms reads as "45s".
      result.error = "no data from the server for " + std::to_string(*request.stall_timeout_ms / 1000) + "s";
      break;
    case platform::HttpEnd::OverCap:
      result.end = HttpStreamEnd::TooLarge;
      result.error = "response body larger than " + std::to_string(request.max_body_bytes) + " bytes";
      break;
    case platform::HttpEnd::Stopped:
      result.end = HttpStreamEnd::Stopped;
      result.error = "stopped";
      break;
    default:
      // The connect limit and transport failures read as the library words them.
      result.end = HttpStreamEnd::TransportError;
      result.error = result.head ? "error decoding response body: " + describe(outcome.failure)
                                 : "error sending request for url (" + request.url + "): " + describe(outcome.failure);
      break;
  }
  return result;
}

namespace {

// Sits between perform_http_stream and the event handler. on_head must run before on_data, since
// success_ starts false and bytes would otherwise be collected as an error body.
class SseBridge final : public HttpStreamHandler {
 public:
  static constexpr std::size_t kMaxErrorBody = 1u << 20;

  SseBridge(SseStreamHandler& user, std::size_t max_event_bytes) : user_(user), framer_(max_event_bytes) {
    // The lambda captures this, so the bridge must stay where it was built, neither copied nor
    // moved. It also records the user's stop, which on_data checks after feed and which keeps
    // finish from delivering more events.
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
      // The stored size never exceeds the cap, so the subtraction cannot wrap. Reaching the cap
      // answers false, and the transfer then ends as Stopped although the user's handler did not
      // ask for it.
      std::size_t room = kMaxErrorBody - error_body_.size();
      error_body_.append(bytes.substr(0, room));
      return error_body_.size() < kMaxErrorBody;
    }
    // A framing failure stops the transfer too, so the end code alone cannot tell it from a user's
    // stop; the message kept in framing_ does.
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
  // Only a body that ended normally is flushed: after a cancel or a broken connection the
  // remainder may be half an event, and it is dropped.
  if (out.http.end == HttpStreamEnd::Complete) bridge.finish();
  out.error_body = bridge.take_error_body();
  out.framing = bridge.framing();
  return out;
}

}  // namespace vessarin::agent::providers
