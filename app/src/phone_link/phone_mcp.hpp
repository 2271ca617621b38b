// The phone's MCP page: GetMcpHub, SetMcpSecret and AddMcpServer of one
// pass, answered with at most one McpHub event per command (and GetMcpHub
// by the first reply of the other two). Secrets go to the secret store and
// `mcp.json` holds only their "${secret:name}" placeholders. A paired phone
// never adds a running server: the server is written disabled and the
// desktop asks the operator ("Enable" / "Keep disabled") before it starts.
// Everything here writes files or the secret store: pool jobs only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/events.hpp"
#include "phone_link/phone_inbox.hpp"
#include "util/result.hpp"

namespace vessarin::tools {
class McpServerList;
}
namespace vessarin::agent::mcp_client {
class McpSecrets;
}

namespace vessarin::agent_panel {

inline constexpr std::string_view kPhoneMcpSecretEmpty = "secret value is empty";
inline constexpr std::string_view kPhoneMcpNeedsTarget = "need a command or a URL";
// More environment entries than any server needs would each become a
// stored secret: refused before anything is stored.
inline constexpr std::size_t kPhoneMcpEnvLimit = 100;
inline constexpr std::string_view kPhoneMcpTooManyEnv = "too many environment entries (at most 100)";

// Where the commands read and write: the project's server list (its one
// locked load-change-save) and the MCP secrets.
struct PhoneMcpStores {
  const tools::McpServerList* servers = nullptr;
  const agent::mcp_client::McpSecrets* secrets = nullptr;
};

struct PhoneMcpOutcome {
  std::vector<agent::ev::McpHub> replies;
  // The server AddMcpServer wrote (disabled), for the operator to confirm.
  std::optional<PhoneMcpConfirmation> added;
};

// An error reply: empty lists and the message.
agent::ev::McpHub phone_mcp_error(std::string_view message);
// The env entry name a plain value is stored under: the trimmed key, ASCII
// lower case, "." as "_".
std::string phone_mcp_secret_name(std::string_view key);

// The three commands in pass order.
PhoneMcpOutcome run_phone_mcp_commands(const PhoneMcpStores& stores, const std::filesystem::path& workspace,
                                       bool get_hub, const std::optional<PhoneMcpSecret>& secret,
                                       const std::optional<PhoneMcpServer>& server);

// "A paired phone wants to add the MCP server "{}": {command and arguments |
// URL}. Its environment reads: {names}."
std::string phone_mcp_confirm_text(const PhoneMcpConfirmation& added);
// The operator's "Enable": the entry is switched on when it is still the one
// the phone added (same name, command, arguments, URL and environment); an
// entry changed or removed since is left as it is, and that is the error.
Status enable_phone_mcp_server(const tools::McpServerList& servers, const PhoneMcpConfirmation& added);

}  // namespace vessarin::agent_panel
