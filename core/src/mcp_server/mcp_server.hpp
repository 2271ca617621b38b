// The built-in MCP server's protocol side: one parsed JSON-RPC request body
// in, exactly one reply object out. It answers "initialize", "tools/list"
// (the fixed list of tool_list.hpp) and "tools/call", which it routes by the
// exact tool name to a handler of its own (briefing, memories, search,
// skills, git status), to the tool entry (Verify) or to the brain tool
// dispatcher (the mission and campaign tools). Every problem becomes a
// JSON-RPC error reply; nothing is kept between requests.
//
// The transport (HTTP, or the headless driver's standard input) calls
// `handle_mcp_request` with the workspace it serves; the engine builds the
// services (engine/mcp_server_services.hpp).
//
// What the area holds (core/ARCHITECTURE.md points here):
// `handle_mcp_request` with `jsonrpc_result` and `jsonrpc_error` (this file, its services `McpServerServices`); the
// sixteen tools of `builtin_mcp_tools` (`tool_list.hpp`, texts in mcp_server/builtin_mcp_tools.json, embedded at
// build time); the server's own handlers (`server_tools.hpp`: the briefing, MemoryRecall, MemoryRemember with the
// activity feed's "mcp" entry, MemoryList, BrainSearch, SkillsList, SkillRead, `git_status`;
// `git_status_text.hpp`). Verify goes through `tools::execute_tool` and the seven mission and campaign tools
// through `dispatch_brain_tool`, each on a fresh `agent::RunContext::for_workspace`. Reached today by
// `vessarin-agent mcp request` (core/driver/mcp_command.hpp).
// The loopback HTTP endpoint and its thread are `http_endpoint.hpp`; the endpoint's token, `server_token.hpp`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/vessarin/dispatcher.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/json.hpp"

namespace vessarin::mcp_server {

// What the server's tools run on. The registry and every object the brain
// services point at must outlive the calls.
struct McpServerServices {
  // Verify goes through the tool entry with the registered handlers.
  const tools::ToolRegistry& registry;
  // The brain tools' services: the mission and campaign tools go to
  // dispatch_brain_tool with them, and the server's own handlers read the
  // memory operations, recall, the briefing, the skills and the activity
  // feed through them.
  agent::vessarin::BrainToolServices brain;
};

inline constexpr std::string_view kProtocolVersion = "2024-11-05";
inline constexpr std::string_view kServerName = "vessarin";
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInternalError = -32603;
inline constexpr int kToolError = -32000;

// {"jsonrpc":"2.0","id":id,"result":result}
Json jsonrpc_result(const Json& id, Json result);
// {"jsonrpc":"2.0","id":id,"error":{"code":code,"message":message}}
Json jsonrpc_error(const Json& id, int code, std::string_view message);

// The reply to one request body (any JSON value); never throws.
Json handle_mcp_request(const McpServerServices& services, const std::optional<std::filesystem::path>& workspace,
                        const Json& body);

}  // namespace vessarin::mcp_server
