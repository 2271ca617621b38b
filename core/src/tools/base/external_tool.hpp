// A tool from outside the built-in catalogue that a turn offers after it: a
// tool of a configured MCP server ("mcp__{server}__{tool}") or an agent tool
// of a project extension ("ext__{id}__{name}"). Its source (the MCP client,
// the extension host) says which it offers; the catalogue turns each into a
// definition. The input schema is kept as its compact JSON text, so the
// sources' headers stay free of the JSON library.
#pragma once

#include <string>

namespace vessarin::tools {

struct ExternalToolDefinition {
  std::string name;          // the full name the model calls
  std::string description;
  std::string input_schema;  // a JSON object's text; anything else offers the tool with no parameters
  bool runs_command = false;  // an extension tool that runs a shell command: plan mode withholds it
  bool operator==(const ExternalToolDefinition&) const = default;
};

}  // namespace vessarin::tools
