// A workspace's MCP server list, `.vessarin/mcp.json`: the file's reader and
// writer over the one definition of its entries (tools::McpServerConfig,
// McpTransport, CachedMcpTool in tools/base/mcp_services.hpp).
//
// The reader is the strict mode of the JSON reader (util/json_strict.hpp):
// declared keys only, each once, of its declared type; unknown keys skipped
// (and dropped by the next save); a name repeated inside `env` or `headers`
// keeps its last value. One bad entry fails the whole file. The writer
// indents by two blanks, writes the keys in their fixed order, leaves out
// empty optional members, orders `env` and `headers` by byte and ends with
// the closing brace; the file is replaced atomically.
//
// What the area holds (core/ARCHITECTURE.md points here):
// `mcp_config.hpp` (this file: `mcp_config_path`, `McpConfig::load`, `McpConfig::save`, `parse_mcp_config`,
// `mcp_config_text`, `is_http`, `mcp_servers_or_empty`); `mcp_secrets.hpp` (the MCP secrets in the engine's secret
// store: `McpSecrets` with get, set, delete, the index and the legacy file's migration under the one process-wide
// `mcp_secret_lock`; `expand_mcp_placeholders`, `has_stored_token`, `validate_mcp_name`); `mcp_hub.hpp`
// (`build_mcp_hub`, the phone's snapshot of servers and secrets); `mcp_acceptance.hpp` (the operator's acceptance of
// the file's exact bytes, `load_accepted_mcp_config` for every caller that starts a server or expands a placeholder,
// the acceptance question, `update_mcp_config` — the one locked load-change-save, which keeps acceptance — and
// `FileMcpServerList`, the engine's `tools::McpServerList`); the transports: `mcp_protocol.hpp` (the messages both send,
// a reply's result or error, `mcp_tool_result_text`), `mcp_reply.hpp` (`reply_id_matches`, `is_reply_for`,
// `find_reply_in_body` and `McpReplyScanner`, which reads a body piece by piece), `mcp_stdio_client.hpp`
// (`McpClientKey`, `mcp_child_environment`, `McpStdioClient` on `platform::ChildProcess`), `mcp_http.hpp`
// (`post_mcp_message`, `McpHttpSession`, `call_mcp_http_once` on `platform::HttpClient`), `mcp_setup.hpp` (their clock
// and placeholder sources) and `mcp_connections.hpp` (`McpConnections`, the engine's `Engine::mcp_connections()`:
// `McpManager`, `McpServerPids`, `ActiveMcpWorkspace`, `forget_mcp_client`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/base/mcp_services.hpp"
#include "util/result.hpp"

namespace vessarin::agent::mcp_client {

using tools::CachedMcpTool;
using tools::McpServerConfig;
using tools::McpTransport;

// The file relative to the workspace root, as acceptance keys it.
inline constexpr std::string_view kMcpConfigRelative = ".vessarin/mcp.json";

// <workspace>/.vessarin/mcp.json.
std::filesystem::path mcp_config_path(const std::filesystem::path& workspace);

struct McpConfig {
  std::vector<McpServerConfig> servers;

  // The workspace's list; a missing file is an empty one. Any other failure
  // is "{path}: {cause}" (text that is not UTF-8, the reader's message).
  static Result<McpConfig> load(const std::filesystem::path& workspace);
  // Writes `servers` as the whole file (no merge): the folder is created
  // first ("{folder}: {cause}" when it cannot be, and nothing is written),
  // then the file is replaced ("{path}: {cause}").
  static Status save(const std::filesystem::path& workspace, const std::vector<McpServerConfig>& servers);
};

// The file's bytes as read (none: there is no file) and the list they hold,
// for callers that key on the bytes (acceptance); errors as McpConfig::load.
struct McpConfigFile {
  std::optional<std::string> bytes;
  McpConfig config;
};
Result<McpConfigFile> read_mcp_config_file(const std::filesystem::path& workspace);

// The reader over the file's bytes; the message without the path.
Result<McpConfig> parse_mcp_config(std::string_view bytes);
// The file's text for `servers`.
std::string mcp_config_text(const std::vector<McpServerConfig>& servers);

// An http entry whose `url` is present and not blank.
bool is_http(const McpServerConfig& server);

// The workspace's entries, read on every call; none when the file cannot be
// read or parsed (the error is dropped).
std::vector<McpServerConfig> mcp_servers_or_empty(const std::filesystem::path& workspace);

}  // namespace vessarin::agent::mcp_client
