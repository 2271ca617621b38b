// The tool catalogue of a turn: the built-in catalogue (built-ins, brain
// tools, LoadTools under deferral, the plan-mode filter) for the run's options
// of this turn, less the tools the engine withholds for its absent services. The tools of MCP servers and extensions (`extra`) come with
// turn preparation of the MCP and extension issues (#41) and are empty here.
#include "catalogue/catalogue.hpp"
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

agent::loop::CatalogueSeams catalogue_seams(const RunWiring& wiring) {
  agent::loop::CatalogueSeams seams;
  seams.turn_tools = [brain = wiring.brain_definitions,
                      withheld = wiring.withheld](const agent::loop::CatalogueRequest& request) {
    agent::loop::TurnTools tools;
    tools.builtin = catalogue::builtin_tool_definitions(request.options, brain, withheld);
    return tools;
  };
  return seams;
}

}  // namespace vessarin::engine
