#include "engine/mcp_server_services.hpp"

#include "engine/brain_tool_state.hpp"

namespace vessarin::engine {

mcp_server::McpServerServices mcp_server_services(Engine& engine) {
  return mcp_server::McpServerServices{engine.tool_registry(), engine.brain_tool_state().tool_services};
}

}  // namespace vessarin::engine
