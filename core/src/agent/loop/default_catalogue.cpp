// The tool catalogue of a turn: the built-in catalogue (built-ins, brain
// tools, LoadTools under deferral, the plan-mode filter) for the run's options
// of this turn. The tools
// of MCP servers and extensions (`extra`) are added by turn preparation.
#include "agent/catalogue/catalogue.hpp"
#include "agent/loop/run_seams.hpp"

namespace vessarin::agent::loop {

CatalogueSeams default_catalogue_seams() {
  CatalogueSeams seams;
  seams.turn_tools = [](const CatalogueRequest& request) {
    TurnTools tools;
    tools.builtin = catalogue::builtin_tool_definitions(request.options);
    return tools;
  };
  return seams;
}

}  // namespace vessarin::agent::loop
