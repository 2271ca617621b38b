// The brain tools' definitions: memory, notes, the project timeline, skills,
// extensions, MCP servers, automations, missions, planning and campaigns.
//
// Their texts live in brain_tools.json beside this header, embedded in the
// program at build time: the shared MCP server schema, the shared planned
// mission item, and the 53 tools in the brain catalogue's fixed order. Every
// text there reaches the model word for word.
//
// Where a run's catalogue gets them: a source the engine owns. Without one
// the catalogue has no brain tools (and, under deferral, offers `LoadTools`
// alone after the built-ins).
#pragma once

#include <cstddef>
#include <functional>

#include "util/json.hpp"

namespace vessarin::catalogue {

inline constexpr std::size_t kBrainToolCount = 53;

// The 53 brain definitions in catalogue order, each made with
// `tool_definition` ({"type": "function", "function": {"name",
// "description", "parameters"}}). Every call returns an equal list the caller
// owns. The data file is parsed once per process; should it ever fail to
// parse (it is checked by the tests), the list is empty rather than partial.
Json brain_tool_definitions();

// The input schema McpProbe and McpAdd share, as a new object.
Json mcp_server_input_schema();

// Returns a new JSON array of definitions in the brain catalogue's fixed
// order, each in the shape {"type": "function", "function": {"name",
// "description", "parameters"}}. The catalogue filters and extends the list;
// entries without a string name are tolerated (see catalogue.hpp). A source
// that returns something other than an array counts as returning none.
using BrainDefinitionsSource = std::function<Json()>;

// The source's definitions, or an empty array without a source (or when it
// returns something other than an array).
Json brain_tool_definitions(const BrainDefinitionsSource& source);

}  // namespace vessarin::catalogue
