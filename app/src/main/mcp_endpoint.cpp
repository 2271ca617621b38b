/*
 * Builds the MCP endpoint in steps that may each end early: configuration folder, token, port
 * range, then the server itself. Callers get an endpoint object in all these cases, with `server`
 * left null when a step fails. The workspace cell is shared between the endpoint and the server,
 * which is how a later `serve` reaches requests.
 */
#include "main/mcp_endpoint.hpp"

#include <exception>
#include <utility>

#include "engine/mcp_server_services.hpp"
#include "mcp_server/server_token.hpp"
#include "util/env.hpp"

namespace vessarin::app {

// Const because it changes the shared cell, not the pointer to it.
void McpEndpoint::serve(std::optional<std::filesystem::path> folder) const {
  mcp_server::set_mcp_server_workspace(*workspace, std::move(folder));
}

// Leaves `url` as it was.
void McpEndpoint::stop() { server.reset(); }

std::shared_ptr<McpEndpoint> start_mcp_endpoint(engine::Engine& engine,
                                                const std::optional<std::filesystem::path>& config_dir) {
  auto endpoint = std::make_shared<McpEndpoint>();
  if (!config_dir) return endpoint;
  auto token = mcp_server::load_or_create_server_token(*config_dir);
  if (!token) {
    engine.notices().notify(token.error().message + " (the built-in MCP server stays off)");
    return endpoint;
  }
  if (token->notice) engine.notices().notify(*token->notice);
  mcp_server::McpEndpointOptions options;
  if (auto ports = env::non_empty("VESSARIN_MCP_PORTS")) {
    const std::size_t dash = ports->find('-');
    try {
      // "7800-7805" gives 7800 and 7805; "7800" alone has no dash and gives a range of one port.
      options.first_port = std::stoi(ports->substr(0, dash));
      options.last_port = dash == std::string::npos ? options.first_port : std::stoi(ports->substr(dash + 1));
    } catch (const std::exception&) {
      engine.notices().notify("VESSARIN_MCP_PORTS is not FIRST-LAST; the built-in MCP server uses 7700-7719");
      // The first port may already be assigned when the second fails to parse, so both return to
      // their defaults.
      options = {};
    }
  }
  // The handler owns its copy of the services, made once here and used for each request.
  endpoint->server = std::make_unique<mcp_server::BuiltinMcpServer>(
      [services = engine::mcp_server_services(engine)](const std::optional<std::filesystem::path>& workspace,
                                                       const Json& body) {
        return mcp_server::handle_mcp_request(services, workspace, body);
      },
      endpoint->workspace, std::move(token->token), options);
  endpoint->url = endpoint->server->url();
  return endpoint;
}

}  // namespace vessarin::app
