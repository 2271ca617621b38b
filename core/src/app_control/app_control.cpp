#include "app_control/app_control.hpp"

namespace vessarin::app_control {

void register_app_control_tools(tools::ToolRegistry& registry) {
  registry.register_handler("DescribeApp", tools::context_body(describe_app_tool));
  registry.register_handler("OpenPanel", tools::context_body(open_panel_tool));
  registry.register_handler("ShowCoachMark", tools::context_body(show_coach_mark_tool));
  registry.register_handler("StartGuide", tools::context_body(start_guide_tool));
  registry.register_handler("StartTour", tools::context_body(start_tour_tool));
  registry.register_handler("DismissGuide", tools::context_body(dismiss_guide_tool));
  registry.register_handler("SetSetting", tools::context_body(set_setting_tool));
  registry.register_handler("OpenProject", [](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return open_project_tool(args, ctx, operator_asker());
  });
  registry.register_handler("RestartVessarin", [](const Json& args, const tools::ToolCallContext& call) {
    const auto& ctx = call.ctx;
    return restart_vessarin_tool(args, ctx, default_restart_deps());
  });
}

}  // namespace vessarin::app_control
