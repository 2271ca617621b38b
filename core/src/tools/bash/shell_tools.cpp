#include "tools/bash/shell_tools.hpp"

#include "tools/bash/bash_tool.hpp"
#include "jobs/job_tools.hpp"
#include "sandbox/bwrap_sandbox.hpp"

namespace vessarin::tools {

void register_shell_tools(ToolRegistry& registry) {
  sandbox::install_os_sandbox();
  registry.register_handler("Bash", [](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx; return bash_tool(args, ctx); });
  registry.register_handler("BashOutput", [](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return jobs::bash_output_tool(args, jobs::scope_of(ctx), ctx.cancel);
  });
  registry.register_handler("BashKill", [](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return jobs::bash_kill_tool(args, jobs::scope_of(ctx));
  });
}

}  // namespace vessarin::tools
