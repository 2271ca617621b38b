/*
 * Binds the two desktop tools to their registry names and turns their results into the registry's
 * output type, keeping the error flag and text.
 */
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

void register_desktop_tools(tools::ToolRegistry& registry, ControlSession& session, DesktopBackend& backend) {
  // Both objects are captured by reference, so each call shares one session and one backend.
  registry.register_handler("ComputerControl", [&session, &backend](const Json& args,
                                                                     const tools::ToolCallContext& call) {
    return to_output(computer_control(args, desktop_tool_context(call.ctx), session, backend));
  });
  // Screenshot gets no session, so it cannot alter the coordinate space.
  registry.register_handler("Screenshot", [&backend](const Json& args, const tools::ToolCallContext& call) {
    return to_output(screenshot_tool(args, call.ctx.image_outbox, backend));
  });
}

}  // namespace vessarin::desktop
