// Registers the shell tools with the tool entry: Bash, BashOutput and
// BashKill. Also makes the OS sandbox available to every command run through
// the shell runner in os mode.
#pragma once

#include "tools/execute_tool.hpp"

namespace vessarin::tools {

void register_shell_tools(ToolRegistry& registry);

}  // namespace vessarin::tools
