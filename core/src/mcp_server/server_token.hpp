// The bearer token outside agents present to the built-in MCP server: 32
// random bytes, base64url without padding, kept in the configuration
// folder's "mcp-server-token" (0600, written atomically, made once). The
// project's `.mcp.json` names only the variable VESSARIN_MCP_TOKEN, so the
// token never lands in a file that may be committed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::mcp_server {

inline constexpr std::string_view kTokenFileName = "mcp-server-token";

struct ServerToken {
  std::string token;
  // Set when an unusable file (a folder, unreadable, not a token) was moved
  // aside and replaced: one line for the operator.
  std::optional<std::string> notice;
};

// A text of 43 base64url characters that decodes to 32 bytes.
bool is_server_token(std::string_view text);

// The token of `config_dir`, made when there is none.
Result<ServerToken> load_or_create_server_token(const std::filesystem::path& config_dir);

}  // namespace vessarin::mcp_server
