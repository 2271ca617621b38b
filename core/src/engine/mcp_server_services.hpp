// What the built-in MCP server's protocol side runs on in a program: the
// engine's tool registry (Verify) and the brain tools' services the engine
// bound its brain dispatcher to.
#pragma once

#include "engine/engine.hpp"
#include "mcp_server/mcp_server.hpp"

namespace vessarin::engine {

// Valid while the engine lives.
mcp_server::McpServerServices mcp_server_services(Engine& engine);

}  // namespace vessarin::engine
