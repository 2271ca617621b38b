// The MCP hub: a snapshot of a workspace's MCP servers and secrets for the
// phone companion's MCP view, in the form the McpHub event carries
// (agent/model/events.hpp): the servers of mcp.json in file order with what they
// reach, the secret names their values refer to and those not stored, and
// every stored or referred secret name with whether it is stored. No value
// is ever part of it.
#pragma once

#include <filesystem>

#include "agent/mcp_client/mcp_config.hpp"
#include "agent/model/events.hpp"

namespace vessarin::agent::mcp_client {

class McpSecrets;

using McpHub = ev::McpHub;
using McpHubServer = McpServerEntry;
using McpHubSecret = McpSecretEntry;

// The secret names a server's values refer to, each once, in order of
// discovery: the values of `env`, then of `headers`, in key order, that
// begin with "${secret:" (after trimming) and close it with a "}".
std::vector<std::string> mcp_secret_refs(const McpServerConfig& server);

// Never fails: a configuration that cannot be read leaves the server list
// empty and its message in `error`.
McpHub build_mcp_hub(const std::filesystem::path& workspace, const McpSecrets& secrets);

}  // namespace vessarin::agent::mcp_client
