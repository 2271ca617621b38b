#include "agent/mcp_client/mcp_http.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

#include "agent/mcp_client/mcp_protocol.hpp"
#include "agent/mcp_client/mcp_reply.hpp"
#include "util/blocking_pool.hpp"
#include "util/channel.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_client {
namespace {

constexpr std::string_view kSessionHeader = "Mcp-Session-Id";

// Printable ASCII or a tab throughout; anything else is no usable value.
bool printable_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b <= 126);
  });
}

std::optional<std::string> printable_header(const platform::HttpHead& head, std::string_view name) {
  std::string value = head.header(name);
  if (value.empty() || !printable_header_value(value)) return std::nullopt;
  return value;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// What a header may hold on the wire: a token for a name; no line break or
// other control character (a tab aside) in a value.
bool sendable_header(std::string_view name, std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return false;
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b != 127);
  });
}

bool takes_secret(std::string_view value) {
  bool secret = false;
  scan_mcp_placeholders(
      value, [](std::string_view) {}, [&](bool is_secret, std::string_view) { secret = secret || is_secret; });
  return secret;
}

// Plain http to another computer: what a header sent there says can be read
// on the way.
bool plain_http_elsewhere(std::string_view url) {
  auto parsed = platform::ParsedUrl::parse(url, true);
  if (!parsed) return false;
  const std::optional<std::string> scheme = parsed->part(platform::UrlPart::Scheme);
  const std::optional<std::string> host = parsed->part(platform::UrlPart::Host);
  if (!scheme || !text::equals_ignore_ascii_case(*scheme, "http")) return false;
  return !host || !platform::is_loopback_host(*host);
}

class ReplySink final : public platform::HttpStreamSink {
 public:
  ReplySink(const Clock& clock, std::int64_t deadline_ms, std::uint64_t id)
      : clock_(clock), deadline_ms_(deadline_ms), id_(id) {}

  bool on_head(const platform::HttpHead& head) override {
    head_ = head;
    if (head.success()) {
      const std::string type = printable_header(head, "Content-Type").value_or("");
      event_stream_ = type.find("text/event-stream") != std::string::npos;
      scanner_.emplace(id_, event_stream_);
    }
    return true;
  }

  bool on_data(std::string_view bytes) override {
    if (past_deadline()) return false;
    if (!head_ || !head_->success()) {
      if (error_body_.size() + bytes.size() > kMcpMaxReplyBytes) {
        error_body_unread_ = true;
        return false;
      }
      error_body_.append(bytes);
      return true;
    }
    received_ += bytes.size();
    if (received_ > kMcpMaxReplyBytes) {
      too_large_ = true;
      return false;
    }
    reply_ = scanner_->feed(bytes);
    return !reply_;
  }

  bool on_tick() override { return !past_deadline(); }

  Result<McpPostReply> outcome(const platform::HttpOutcome& outcome, const platform::HttpRequest& request) {
    if (!head_) {
      if (timed_out_) return Error(ErrorKind::TimedOut, "MCP request failed: no answer within 60 s");
      return Error(outcome.error(request).kind, "MCP request failed: " + outcome.error(request).message);
    }
    McpPostReply out;
    out.session_id = printable_header(*head_, kSessionHeader);
    if (!head_->success()) {
      const bool readable = outcome.ok() && !error_body_unread_ && text::is_valid_utf8(error_body_);
      const std::string_view body = readable ? std::string_view(error_body_) : std::string_view{};
      return Error(ErrorKind::Io, "MCP HTTP " + std::to_string(head_->status) + ": " +
                                      std::string(text::take_chars(body, kMcpErrorQuoteChars)));
    }
    if (reply_) {
      out.message = std::move(*reply_);
      return out;
    }
    if (too_large_) return Error(ErrorKind::InvalidData, "MCP response too large");
    if (timed_out_) return Error(ErrorKind::TimedOut, "MCP request timed out");
    if (!outcome.ok()) return Error(outcome.error(request).kind, "MCP read body: " + outcome.error(request).message);
    if (auto last = scanner_->finish()) {
      out.message = std::move(*last);
      return out;
    }
    if (event_stream_) return Error(ErrorKind::InvalidData, "MCP: no matching JSON-RPC reply in SSE stream");
    return Error(ErrorKind::InvalidData, "MCP: bad JSON response");
  }

 private:
  bool past_deadline() {
    if (clock_.monotonic_ms() >= deadline_ms_) timed_out_ = true;
    return timed_out_;
  }

  const Clock& clock_;
  std::int64_t deadline_ms_;
  std::uint64_t id_;
  std::optional<platform::HttpHead> head_;
  bool event_stream_ = false;
  std::optional<McpReplyScanner> scanner_;
  std::string error_body_;
  bool error_body_unread_ = false;
  std::size_t received_ = 0;
  bool too_large_ = false;
  bool timed_out_ = false;
  std::optional<Json> reply_;
};

}  // namespace

Result<McpPostReply> post_mcp_message(platform::HttpClient& client, const McpPost& post) {
  const Clock& clock = post.clock != nullptr ? *post.clock : system_clock();
  platform::HttpRequest request;
  request.method = "POST";
  request.url = post.url;
  request.headers.emplace_back("Accept", "application/json, text/event-stream");
  request.headers.emplace_back("Connection", "close");
  bool has_content_type = false;
  for (const auto& [name, value] : post.headers) {
    if (!sendable_header(name, value)) {
      // The value may be a secret: only the name is told.
      return Error(ErrorKind::InvalidInput, "MCP request failed: the header '" + text::lossy_utf8(name) +
                                                "' cannot be sent (a line break or control character)");
    }
    has_content_type = has_content_type || text::equals_ignore_ascii_case(name, "Content-Type");
    request.headers.emplace_back(name, value);
  }
  if (post.session_id) request.headers.emplace_back(kSessionHeader, *post.session_id);
  if (!has_content_type) request.headers.emplace_back("Content-Type", "application/json");
  request.body = json::dump_compact(post.message);
  request.user_agent = std::string(kMcpUserAgent);
  request.follow_redirects = false;
  request.connect_timeout_ms = kMcpConnectLimitMs;
  request.total_timeout_ms = kMcpRequestLimitMs;
  request.tick_interval_ms = kMcpWaitSliceMs;
  request.clock = &clock;
  request.cancel = post.cancel;

  ReplySink sink(clock, post.deadline_ms, post.request_id);
  const platform::HttpOutcome outcome = client.stream(request, sink);
  return sink.outcome(outcome, request);
}

Result<std::unique_ptr<McpHttpSession>> McpHttpSession::open(const tools::McpServerConfig& server,
                                                              const McpHttpSetup& setup) {
  const std::string url(server.url ? text::trim(*server.url) : std::string_view{});
  if (url.empty()) return Error(ErrorKind::InvalidInput, "MCP server '" + server.name + "' has no url");
  const bool elsewhere = plain_http_elsewhere(url);
  std::unique_ptr<McpHttpSession> session(new McpHttpSession());
  for (const auto& [name, value] : server.headers) {
    if (elsewhere && takes_secret(value)) {
      return Error(ErrorKind::PermissionDenied,
                   "MCP server '" + server.name + "' would send a secret over plain http; use https");
    }
    session->headers_.emplace_back(name, expand_mcp_placeholders(value, setup.sources));
  }
  auto client = platform::HttpClient::create();
  if (!client) {
    return Error(client.error().kind, "MCP http client for '" + server.name + "': " + client.error().message);
  }
  session->client_ = std::move(client).value();
  session->url_ = url;
  session->clock_ = setup.clock;
  session->cancel_ = setup.cancel;
  session->caller_keeps_time_ = setup.caller_keeps_time;
  return session;
}

McpHttpSession::~McpHttpSession() = default;

McpPost McpHttpSession::post_for(std::string_view method, const Json& params) {
  const Clock& clock = clock_ != nullptr ? *clock_ : system_clock();
  McpPost post;
  post.url = url_;
  post.headers = headers_;
  post.session_id = session_id_;
  post.request_id = next_id_++;
  post.message = mcp_request_message(post.request_id, method, params);
  post.deadline_ms = caller_keeps_time_ ? std::numeric_limits<std::int64_t>::max()
                                       : timefmt::saturating_add(clock.monotonic_ms(), kMcpRequestLimitMs);
  post.clock = clock_;
  post.cancel = cancel_;
  return post;
}

Result<Json> McpHttpSession::result_of(Result<McpPostReply> reply, std::string_view method) {
  if (!reply) return std::move(reply).error();
  if (reply->session_id) session_id_ = std::move(reply->session_id);
  return mcp_reply_result(reply->message, method);
}

Result<Json> McpHttpSession::request(std::string_view method, const Json& params) {
  return result_of(post_mcp_message(*client_, post_for(method, params)), method);
}

Result<Json> McpHttpSession::request_on_worker(std::string_view method, const Json& params) {
  const Clock& clock = clock_ != nullptr ? *clock_ : system_clock();
  const std::int64_t deadline = timefmt::saturating_add(clock.monotonic_ms(), kMcpRequestLimitMs);
  // The caller's limit is the one that counts: the worker is stopped when it
  // passes, so its POST keeps only the HTTP client's own.
  McpPost post = post_for(method, params);
  post.deadline_ms = std::numeric_limits<std::int64_t>::max();
  const CancelFlag stop;
  post.cancel = &stop;
  auto outcome = make_channel<Result<McpPostReply>>();
  platform::HttpClient& client = *client_;
  std::jthread worker([&client, post = std::move(post), outcome] {
    try {
      (void)outcome->send(post_mcp_message(client, post));
    } catch (...) {
      // Nothing is sent: the caller reports the worker's end.
    }
    outcome->mark_closed();
  });
  // The worker is stopped and joined on every way out: its POST refers to
  // this session's client and to `stop`.
  const auto finish = [&] {
    stop.cancel();
    worker.join();
  };
  while (true) {
    const std::int64_t now = clock.monotonic_ms();
    if (now >= deadline) {
      finish();
      return Error(ErrorKind::TimedOut, mcp_timed_out_text(method));
    }
    auto got = outcome->recv_for(std::chrono::milliseconds(std::min(kMcpWaitSliceMs, deadline - now)));
    if (got) {
      finish();
      return result_of(std::move(*got), method);
    }
    if (outcome->is_closed()) {
      finish();
      return Error(ErrorKind::Other, "MCP '" + std::string(method) + "' worker ended unexpectedly");
    }
  }
}

void McpHttpSession::notify_initialized() {
  // Nothing waits for it, and it takes nothing of the session along (its 2 s
  // are real time, not the session's clock): it may outlive the session.
  McpPost post;
  post.url = url_;
  post.headers = headers_;
  post.session_id = session_id_;
  post.message = mcp_initialized_notification();
  post.deadline_ms = timefmt::saturating_add(system_clock().monotonic_ms(), kMcpNotifyLimitMs);
  auto send = [post = std::move(post)] {
    auto client = platform::HttpClient::create();
    if (client) (void)post_mcp_message(**client, post);
  };
  try {
    BlockingPool::global().post(send);
  } catch (const std::system_error&) {
    send();  // no thread left for it: sent here, still within its 2 s
  }
}

Result<std::string> call_mcp_http_once(const tools::McpServerConfig& server, std::string_view tool,
                                       const Json& arguments, const McpHttpSetup& setup) {
  auto session = McpHttpSession::open(server, setup);
  if (!session) return std::move(session).error();
  if (auto ready = (*session)->request("initialize", mcp_initialize_params()); !ready) return std::move(ready).error();
  (*session)->notify_initialized();
  auto result = (*session)->request("tools/call", mcp_tool_call_params(tool, arguments));
  if (!result) return std::move(result).error();
  return mcp_tool_result_text(*result);
}

}  // namespace vessarin::agent::mcp_client
