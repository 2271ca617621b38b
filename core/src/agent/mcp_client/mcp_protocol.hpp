// The JSON-RPC messages both MCP transports send and the reading of a reply
// they share: the handshake's parameters, one request, the initialized
// notification, a reply's result or error, and a tool call's result as the
// text an agent receives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::agent::mcp_client {

inline constexpr std::string_view kMcpProtocolVersion = "2024-11-05";
inline constexpr std::string_view kMcpClientName = "vessarin";
inline constexpr std::string_view kMcpClientVersion = "0.2.10";
inline constexpr std::string_view kMcpCancelledText = "cancelled: the operator stopped the run.";
inline constexpr std::string_view kMcpToolErrorText = "tool reported an error";
// Every request waits this long for its reply, in slices of at most
// kMcpWaitSliceMs so that a stopped run is seen at once.
inline constexpr std::int64_t kMcpRequestLimitMs = 60'000;
inline constexpr std::int64_t kMcpWaitSliceMs = 200;

// {"protocolVersion", "capabilities": {}, "clientInfo": {"name", "version"}}.
Json mcp_initialize_params();
// {"jsonrpc": "2.0", "id": id, "method": method, "params": params}.
Json mcp_request_message(std::uint64_t id, std::string_view method, const Json& params);
// {"jsonrpc": "2.0", "method": "notifications/initialized", "params": {}}.
Json mcp_initialized_notification();
// {"name": tool, "arguments": arguments}: the params of "tools/call".
Json mcp_tool_call_params(std::string_view tool, const Json& arguments);

// The reply's `result` (null when it has none or is no object); a reply with
// an `error` member fails with "MCP '{method}': {message}", the message being
// the error's `message` text or "error".
Result<Json> mcp_reply_result(const Json& reply, std::string_view method);

// A "tools/call" result as text: the `text` of its text contents joined by
// "\n"; `isError` true makes that text (or "tool reported an error") the
// failure. A result that is no object is an empty success.
Result<std::string> mcp_tool_result_text(const Json& result);

// "MCP '{method}' timed out".
std::string mcp_timed_out_text(std::string_view method);

}  // namespace vessarin::agent::mcp_client
