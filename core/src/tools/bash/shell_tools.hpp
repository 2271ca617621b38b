// Registers the shell tools with the tool entry: Bash, BashOutput and
// BashKill, bound to the engine's job table and OS sandbox.
#pragma once

#include "tools/base/execute_tool.hpp"

namespace vessarin::jobs {
class JobTable;
}
namespace vessarin::sandbox {
class OsSandbox;
}

namespace vessarin::tools::bash {

// Both objects must outlive the registry's handlers.
void register_shell_tools(ToolRegistry& registry, jobs::JobTable& table, sandbox::OsSandbox& sandbox);

}  // namespace vessarin::tools::bash
