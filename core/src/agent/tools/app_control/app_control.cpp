/*
 * Binds the app-control tool names to their handlers in the given registry. OpenProject and
 * RestartVessarin need a third argument, so lambdas wrap them and fetch it at each call; an
 * operator asker installed after registration is therefore still picked up.
 */
#include "agent/tools/app_control/app_control.hpp"

namespace vessarin::app_control {

void register_app_control_tools(tools::ToolRegistry& registry) {
  registry.register_handler("DescribeApp", describe_app_tool);
  registry.register_handler("OpenPanel", open_panel_tool);
  registry.register_handler("ShowCoachMark", show_coach_mark_tool);
  registry.register_handler("StartGuide", start_guide_tool);
  registry.register_handler("StartTour", start_tour_tool);
  registry.register_handler("DismissGuide", dismiss_guide_tool);
  registry.register_handler("SetSetting", set_setting_tool);
  registry.register_handler("OpenProject", [](const Json& args, const RunContext& ctx) {
    return open_project_tool(args, ctx, operator_asker());
  });
  registry.register_handler("RestartVessarin", [](const Json& args, const RunContext& ctx) {
    return restart_vessarin_tool(args, ctx, default_restart_deps());
  });
}

}  // namespace vessarin::app_control
