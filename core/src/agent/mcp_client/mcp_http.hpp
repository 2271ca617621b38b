// An MCP server over HTTP: one POST per JSON-RPC message to the entry's url,
// answered by a JSON body or by an event stream whose events carry the
// reply. A session lives for one tool call or one probe: it performs the
// handshake, carries the `Mcp-Session-Id` the server gave on to the later
// messages and is then dropped; nothing of it is kept.
//
// Every POST asks the server to close the connection, follows no redirect
// (it would carry the entry's headers, a bearer token among them, to
// another address), must connect within 15 s and end within 60 s (on the
// clock), and reads at most 8 MiB of reply, taken as soon as the text so far
// holds it. A header whose value takes a ${secret:} is never sent over plain
// http to a host that is not this computer.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/mcp_client/mcp_setup.hpp"
#include "platform/http_client.hpp"
#include "tools/base/mcp_services.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent::mcp_client {

inline constexpr std::string_view kMcpUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36 Vessarin";
inline constexpr std::int64_t kMcpConnectLimitMs = 15'000;
inline constexpr std::int64_t kMcpNotifyLimitMs = 2'000;
inline constexpr std::size_t kMcpMaxReplyBytes = std::size_t{8} << 20;
inline constexpr std::size_t kMcpErrorQuoteChars = 400;

// One POST: where, with what, and until when (on `clock`).
struct McpPost {
  std::string url;
  platform::HttpHeaders headers;  // the entry's, expanded
  std::optional<std::string> session_id;
  std::uint64_t request_id = 0;
  Json message;  // a request, or a notification (no reply is looked for then)
  std::int64_t deadline_ms = 0;  // monotonic, on `clock`
  const Clock* clock = nullptr;
  const CancelFlag* cancel = nullptr;  // ends the POST at once; null: none
};

struct McpPostReply {
  Json message;
  std::optional<std::string> session_id;  // the one the server sent, when printable
};

// Sends `post` and reads the reply. Errors: "MCP request failed: {cause}",
// "MCP HTTP {status}: {first 400 characters of the body}", "MCP request
// timed out", "MCP read body: {cause}", "MCP response too large", "MCP: no
// matching JSON-RPC reply in SSE stream", "MCP: bad JSON response".
Result<McpPostReply> post_mcp_message(platform::HttpClient& client, const McpPost& post);

class McpHttpSession {
 public:
  // Errors: "MCP server '{name}' has no url", "MCP server '{name}' would
  // send a secret over plain http; use https", "MCP http client for
  // '{name}': {cause}".
  static Result<std::unique_ptr<McpHttpSession>> open(const tools::McpServerConfig& server,
                                                      const McpHttpSetup& setup);
  ~McpHttpSession();
  McpHttpSession(const McpHttpSession&) = delete;
  McpHttpSession& operator=(const McpHttpSession&) = delete;

  // One request on the calling thread: the reply's `result`, or the POST's
  // failure, or "MCP '{method}': {message}" for an error reply.
  Result<Json> request(std::string_view method, const Json& params);
  // The same with the POST on a worker thread, the caller waiting in slices
  // of 200 ms up to 60 s: "MCP '{method}' timed out" when the time is up,
  // "MCP '{method}' worker ended unexpectedly" when the worker gave nothing.
  // A worker the caller stopped waiting for is stopped and joined.
  Result<Json> request_on_worker(std::string_view method, const Json& params);
  // Sends "notifications/initialized" on a worker of the blocking pool (at
  // most 2 s) and returns at once; its outcome is dropped.
  void notify_initialized();

  const std::optional<std::string>& session_id() const { return session_id_; }

 private:
  McpHttpSession() = default;
  McpPost post_for(std::string_view method, const Json& params);
  Result<Json> result_of(Result<McpPostReply> reply, std::string_view method);

  std::string url_;
  platform::HttpHeaders headers_;
  std::optional<std::string> session_id_;
  const Clock* clock_ = nullptr;
  const CancelFlag* cancel_ = nullptr;
  bool caller_keeps_time_ = false;
  std::unique_ptr<platform::HttpClient> client_;
  std::uint64_t next_id_ = 1;
};

// One tool call over a fresh session: "initialize", the initialized
// notification, "tools/call" with {"name", "arguments"}, and its result as
// text (`mcp_tool_result_text`). The first failure is the result.
Result<std::string> call_mcp_http_once(const tools::McpServerConfig& server, std::string_view tool,
                                       const Json& arguments, const McpHttpSetup& setup);

}  // namespace vessarin::agent::mcp_client
