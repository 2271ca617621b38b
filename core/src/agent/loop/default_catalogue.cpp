// Default tool catalogue: no tools are offered. The built-in catalogue
// replaces this wiring.
#include "agent/loop/run_seams.hpp"

namespace vessarin::agent::loop {

CatalogueSeams default_catalogue_seams() {
  CatalogueSeams seams;
  seams.turn_tools = [](const CatalogueRequest&) { return TurnTools{}; };
  return seams;
}

}  // namespace vessarin::agent::loop
