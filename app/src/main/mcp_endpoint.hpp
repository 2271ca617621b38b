// The window's built-in MCP server: started while the App is made (its one
// start report waited for), serving the workspace the window opens, stopped
// and joined before the engine whose services it runs on goes.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "mcp_server/http_endpoint.hpp"

namespace vessarin::app {

struct McpEndpoint {
  std::shared_ptr<mcp_server::McpServerWorkspace> workspace = std::make_shared<mcp_server::McpServerWorkspace>();
  std::unique_ptr<mcp_server::BuiltinMcpServer> server;
  // The address the server reported; none when it has none (no free port,
  // no token), and then no `.mcp.json` is written.
  std::optional<std::string> url;

  // Opening a project (including the one reopened at start-up) and closing it.
  void serve(std::optional<std::filesystem::path> folder) const;
  // Joins the thread; the workspace cell stays.
  void stop();
};

// The token from the configuration folder, then the server on the first free
// port of 7700-7719 (VESSARIN_MCP_PORTS="FIRST-LAST" names others, for tests
// and for a second profile). Problems go to the engine's notices.
std::shared_ptr<McpEndpoint> start_mcp_endpoint(engine::Engine& engine,
                                                const std::optional<std::filesystem::path>& config_dir);

}  // namespace vessarin::app
