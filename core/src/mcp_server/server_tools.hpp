// The server's own tool handlers (the routing table's rows that neither the
// tool entry nor the brain dispatcher carries). Each takes the call's
// arguments as sent (any JSON value) and answers one outcome.
#pragma once

#include <filesystem>

#include "mcp_server/mcp_server.hpp"

namespace vessarin::mcp_server {

namespace stdfs = std::filesystem;

// MemoryRecall's recall limit and BrainSearch's limits.
inline constexpr std::size_t kRecallLimit = 8;
inline constexpr std::size_t kSearchDefaultLimit = 12;
inline constexpr std::size_t kSearchMaxLimit = 50;

tools::ToolOutput prepare_briefing(const McpServerServices& s, const stdfs::path& workspace, const Json& args);
tools::ToolOutput recall_memory_lines(const McpServerServices& s, const stdfs::path& workspace, const Json& args);
tools::ToolOutput remember_memory_call(const McpServerServices& s, const stdfs::path& workspace, const Json& args);
tools::ToolOutput list_memory_lines(const stdfs::path& workspace);
tools::ToolOutput search_substrate_lines(const McpServerServices& s, const stdfs::path& workspace, const Json& args);
tools::ToolOutput list_skill_lines(const McpServerServices& s, const stdfs::path& workspace);
tools::ToolOutput read_skill_text(const McpServerServices& s, const stdfs::path& workspace, const Json& args);
tools::ToolOutput git_status_text(const stdfs::path& workspace);

// BrainSearch's `limit`: a non-negative integer held to 1..50; anything else 12.
std::size_t search_limit_of(const Json& args);

}  // namespace vessarin::mcp_server
