// Registers the bodies of every built-in tool with a registry. The window and
// the headless driver call this once at start-up; each tool area keeps its own
// register function and adds one line here.
#pragma once

#include "tools/execute_tool.hpp"

namespace vessarin::tools {

void register_builtin_tools(ToolRegistry& registry);

}  // namespace vessarin::tools
