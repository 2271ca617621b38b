// Streaming HTTP for model requests, over the engine's HTTP client
// (platform/http_client.hpp). The body of the response is handed over piece
// by piece as it arrives, on the caller's thread. The caller can stop the transfer at any time: by the run's
// CancelFlag (noticed at once, even while the connection is silent), or from
// any of its callbacks. Two deadlines guard against a silent server: no
// response headers within the header limit, and no body bytes within the stall
// limit once the body has begun. Both are read from a Clock so tests can run
// minutes of waiting in milliseconds; connecting has its own 30-second limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/model/provider_adapter.hpp"
#include "agent/providers/sse_framer.hpp"
#include "platform/http_client.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::agent::providers {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpStreamRequest {
  std::string method = "POST";
  std::string url;
  HeaderList headers;
  std::string body;  // sent for every method but GET
  // Content-Type of the body unless `headers` name one.
  std::string content_type = "application/json";
  std::int64_t connect_timeout_ms = 30'000;
  std::optional<std::int64_t> header_timeout_ms;  // none: wait as long as it takes
  std::optional<std::int64_t> stall_timeout_ms;   // none: a silent body never ends the transfer
  // How often on_tick is called while the transfer runs (real time).
  std::int64_t tick_interval_ms = 200;
  std::size_t max_body_bytes = 0;  // 0: no limit
  const Clock* clock = nullptr;    // null: the system clock
  const CancelFlag* cancel = nullptr;
};

// Headers of a request as the adapters build them.
HeaderList header_list(const RequestHeaders& headers);

// The head of a response: status, headers as the server sent them, in order,
// header(name) compared without case, success() for 2xx.
using HttpResponseHead = platform::HttpHead;

enum class HttpStreamEnd {
  Complete,        // the body ended normally
  Cancelled,       // the CancelFlag was set
  HeaderTimeout,   // no response headers within the header limit
  Stalled,         // no body bytes within the stall limit
  Stopped,         // a callback asked to stop
  TooLarge,        // the body outgrew max_body_bytes
  TransportError,  // connecting, sending or receiving failed
};

struct HttpStreamResult {
  HttpStreamEnd end = HttpStreamEnd::Complete;
  std::optional<HttpResponseHead> head;  // present once headers arrived
  // For TransportError: "error sending request for url (<url>): <cause>"
  // before the headers, "error decoding response body: <cause>" after them;
  // for the other ends a short description.
  std::string error;
  std::int64_t elapsed_ms = 0;  // on the request's clock
};

class HttpStreamHandler {
 public:
  virtual ~HttpStreamHandler() = default;
  // The final response headers (interim 1xx answers are skipped).
  virtual bool on_head(const HttpResponseHead& head) { return true; }
  // The next bytes of the body.
  virtual bool on_data(std::string_view bytes) = 0;
  // Called every tick_interval_ms while the transfer runs, also before the
  // headers arrive and while the body is silent.
  virtual bool on_tick() { return true; }
};

// Performs the request and returns how it ended. Never throws.
HttpStreamResult perform_http_stream(const HttpStreamRequest& request, HttpStreamHandler& handler);

// Server-sent events over perform_http_stream. A success response is framed
// into events; any other status is collected as text (at most 1 MiB) so the
// caller can show it or look for known phrases.
class SseStreamHandler {
 public:
  virtual ~SseStreamHandler() = default;
  virtual bool on_head(const HttpResponseHead& head) { return true; }
  virtual bool on_event(const SseEventView& event) = 0;
  virtual bool on_tick() { return true; }
};

struct SseStreamResult {
  HttpStreamResult http;
  std::string error_body;               // the body of a non-success response
  std::optional<std::string> framing;   // why framing failed (an event too large)
};

SseStreamResult perform_sse_stream(const HttpStreamRequest& request, SseStreamHandler& handler,
                                   std::size_t max_event_bytes = SseFramer::kDefaultMaxEventBytes);

}  // namespace vessarin::agent::providers
