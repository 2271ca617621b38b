#include "desktop/register_desktop_tools.hpp"

#include <nlohmann/json.hpp>

#include "desktop/computer_control.hpp"
#include "desktop/screenshot_tool.hpp"

namespace vessarin::desktop {
namespace {

tools::ToolOutput to_output(DesktopToolResult result) {
  return result.is_error ? tools::ToolOutput::error(std::move(result.text))
                         : tools::ToolOutput::success(std::move(result.text));
}

}  // namespace

void register_desktop_tools(tools::ToolRegistry& registry) {
  registry.register_handler("ComputerControl", [](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return to_output(computer_control(args, desktop_tool_context(ctx)));
  });
  registry.register_handler("Screenshot", [](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return to_output(screenshot_tool(args, ctx.image_outbox));
  });
}

}  // namespace vessarin::desktop
