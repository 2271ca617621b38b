// The code-intelligence tools: the editor-intelligence tools (Diagnostics,
// DocumentSymbols, WorkspaceSymbols, Definition, References), the syntax-tree
// call graph (Callers, Callees) and ChangeImpact.
#pragma once

#include "tools/base/execute_tool.hpp"

namespace vessarin::editor_bridge {
class EditorIntelligenceHolder;
}

namespace vessarin::intel {

// Registers each body under its canonical name. The editor-intelligence
// tools read `editor` at call time, so a bridge the window publishes after
// registration is still found; `editor` must outlive the handlers.
void register_intel_tools(tools::ToolRegistry& registry, const editor_bridge::EditorIntelligenceHolder& editor);

}  // namespace vessarin::intel
