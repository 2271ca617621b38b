// The tool list the built-in MCP server answers "tools/list" with: sixteen
// tools in a fixed order, the same for every request and every workspace.
// Outside agents read these names, descriptions and schemas to decide how to
// call the tools, so they are kept verbatim in builtin_mcp_tools.json
// (embedded at build time, key order kept).
#pragma once

#include <cstddef>
#include <span>
#include <cstdint>

#include "util/json.hpp"

namespace vessarin::mcp_server {

inline constexpr std::size_t kBuiltinMcpToolCount = 16;

// The parsed list (parsed once); an empty array if the embedded file were
// damaged, which the tests rule out.
const Json& builtin_mcp_tools();

// The embedded file's bytes, as written.
std::span<const std::uint8_t> builtin_mcp_tools_file();

}  // namespace vessarin::mcp_server
