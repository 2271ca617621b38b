// The code-intelligence tools: the editor-intelligence tools (Diagnostics,
// DocumentSymbols, WorkspaceSymbols, Definition, References), the syntax-tree
// call graph (Callers, Callees) and ChangeImpact.
#pragma once

#include "tools/execute_tool.hpp"

namespace vessarin::intel {

// Registers each body under its canonical name. The editor-intelligence
// tools read the process-wide editor bridge at call time, so a bridge the
// window installs after registration is still found.
void register_intel_tools(tools::ToolRegistry& registry);

}  // namespace vessarin::intel
