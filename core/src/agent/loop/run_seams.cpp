/*
 * Tests the required seams in a fixed order, so with both empty the tool phase is named.
 */
#include "agent/loop/run_seams.hpp"

namespace vessarin::agent::loop {

std::optional<std::string_view> missing_required_seam(const RunSeams& seams) {
  if (!seams.tool_phase.run_tool_phase) return "tool phase";
  if (!seams.catalogue.turn_tools) return "tool catalogue";
  return std::nullopt;
}

}  // namespace vessarin::agent::loop
