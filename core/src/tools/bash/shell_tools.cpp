#include "tools/bash/shell_tools.hpp"

#include "tools/bash/bash_tool.hpp"
#include "jobs/job_tools.hpp"
#include "sandbox/bwrap_sandbox.hpp"

namespace vessarin::tools::bash {

void register_shell_tools(ToolRegistry& registry, jobs::JobTable& table, sandbox::OsSandbox& sandbox) {
  registry.register_handler("Bash", [&table, os_sandbox = sandbox.wrapper()](const Json& args,
                                                                              const ToolCallContext& call) {
    return bash_tool(args, call.ctx, table, os_sandbox);
  });
  registry.register_handler("BashOutput", [&table](const Json& args, const ToolCallContext& call) {
    return jobs::bash_output_tool(args, jobs::scope_of(call.ctx), call.ctx.cancel, table);
  });
  registry.register_handler("BashKill", [&table](const Json& args, const ToolCallContext& call) {
    return jobs::bash_kill_tool(args, jobs::scope_of(call.ctx), table);
  });
}

}  // namespace vessarin::tools::bash
