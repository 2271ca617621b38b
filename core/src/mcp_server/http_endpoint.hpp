// The built-in MCP server's transport: JSON-RPC over HTTP POST `/mcp` on
// 127.0.0.1, its routes mounted on the platform's loopback server
// (platform/loopback_http.hpp: the connection cap, the accept pause, the
// name guard), one owned thread ("mcp-server") with one I/O context, one
// request handled at a time. A loopback port is open to every local process
// and, through DNS rebinding, to web pages: so a request must name a loopback
// host, come from no origin or a loopback http one, and carry the operator's
// bearer token (server_token.hpp) before its body is read at all.
//
// Order of the answers: 403 "Forbidden host" / "Forbidden origin", 404 (any
// path but `/mcp`, empty), 405 with `allow: POST`, 401 with
// `WWW-Authenticate: Bearer`, 415, 413 (over 2 MiB), 400 (unreadable or
// unparsable body), else 200 with the handler's reply object. A body must
// arrive within the deadline, else the connection is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/loopback_http.hpp"
#include "util/json.hpp"

namespace vessarin::mcp_server {

// The workspace the server serves: the window is its only writer, the
// request handler its only reader.
class McpServerWorkspace {
 public:
  std::optional<std::filesystem::path> get() const;
  void set(std::optional<std::filesystem::path> folder);

 private:
  mutable std::shared_mutex mu_;
  std::optional<std::filesystem::path> folder_;
};

void set_mcp_server_workspace(McpServerWorkspace& cell, std::optional<std::filesystem::path> folder);

inline constexpr std::size_t kMcpBodyLimit = 2 * 1024 * 1024;
inline constexpr int kMcpFirstPort = 7700;
inline constexpr int kMcpLastPort = 7719;
// Any local program can connect without the token: past this many open
// connections the one idle longest before a request head is closed (or the
// newcomer, when every one is busy), so a flood cannot use up the window's
// descriptors.
inline constexpr std::size_t kMcpMaxConnections = platform::kLoopbackMaxConnections;
// A failed accept (out of descriptors) is tried again after this pause.
inline constexpr std::chrono::milliseconds kMcpAcceptRetry = platform::kLoopbackAcceptRetry;

inline constexpr std::string_view kForbiddenHost = "Forbidden host";
inline constexpr std::string_view kForbiddenOrigin = "Forbidden origin";
inline constexpr std::string_view kBadBearer = "Missing or wrong bearer token";
inline constexpr std::string_view kNotJson = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBufferFailed = "Failed to buffer the request body";
inline constexpr std::string_view kParseFailed = "Failed to parse the request body as JSON";

// `Host` names 127.0.0.1, localhost or [::1] (any letter case, any port).
bool is_loopback_host(std::string_view host);
// An `Origin` of http on one of those names (with or without a port).
bool is_loopback_origin(std::string_view origin);
// "Bearer <token>" with the scheme in any letter case; the token is compared
// in constant time.
bool bearer_matches(std::string_view authorization, std::string_view token);
// "application/json" or any application type with the "+json" suffix.
bool is_json_media_type(std::string_view content_type);

// One parsed request body in, one reply object out, on the server thread.
using McpRequestHandler = std::function<Json(const std::optional<std::filesystem::path>&, const Json&)>;

struct McpEndpointOptions {
  int first_port = kMcpFirstPort;
  int last_port = kMcpLastPort;  // inclusive
  std::chrono::milliseconds body_deadline{30000};
};

using McpEndpointFigures = platform::LoopbackHttpFigures;

// The running server. The constructor returns once the thread reported its
// address (or that no port was free); the destructor stops and joins it.
class BuiltinMcpServer {
 public:
  BuiltinMcpServer(McpRequestHandler handler, std::shared_ptr<McpServerWorkspace> workspace, std::string token,
                   McpEndpointOptions options = {});
  ~BuiltinMcpServer();
  BuiltinMcpServer(const BuiltinMcpServer&) = delete;
  BuiltinMcpServer& operator=(const BuiltinMcpServer&) = delete;

  // "http://127.0.0.1:{port}/mcp", or none when no port could be bound.
  const std::optional<std::string>& url() const { return url_; }
  // Connections open now, and accepts that failed so far.
  std::size_t open_connections() const;
  std::uint64_t failed_accepts() const;

  struct Runtime;

 private:
  std::optional<std::string> url_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vessarin::mcp_server
