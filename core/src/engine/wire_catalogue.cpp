// The tool catalogue of a turn: the built-in catalogue (built-ins, brain
// tools, LoadTools under deferral, the plan-mode filter) for the run's options
// of this turn, less the tools the engine withholds for its absent services
// (and, from a delegated run, for the services only a lead run reaches);
// after it (`extra`) the tools the engine's MCP client and extension host
// offer for the run's workspace (none for a delegated run, the MCP servers'
// held back with the deferred tools, only read-looking ones in plan mode),
// none while the engine holds neither.
#include "catalogue/catalogue.hpp"
#include "catalogue/extra_tools.hpp"
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

agent::loop::CatalogueSeams catalogue_seams(const RunWiring& wiring) {
  agent::loop::CatalogueSeams seams;
  seams.turn_tools = [brain = wiring.brain_definitions, withheld = wiring.withheld,
                      delegated_withheld = wiring.delegated_withheld, mcp = wiring.mcp_client,
                      extensions = wiring.extension_host](const agent::loop::CatalogueRequest& request) {
    agent::loop::TurnTools tools;
    tools.builtin =
        catalogue::builtin_tool_definitions(request.options, brain, request.delegated ? delegated_withheld : withheld);
    tools.extra = catalogue::extra_tool_definitions(catalogue::ExtraToolSources{mcp.get(), extensions.get()},
                                                    request.ctx.workspace_root, request.options, request.delegated);
    return tools;
  };
  return seams;
}

}  // namespace vessarin::engine
