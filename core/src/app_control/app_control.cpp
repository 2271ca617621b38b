/*
 * Builds the services of the app-control tools and registers the tool bodies under their names.
 * All handlers share one constant set of services, while the link to the window is made anew for
 * each call from the shared channel and that call's context. DescribeApp is the one tool that
 * takes no link.
 */
#include "app_control/app_control.hpp"

#include <utility>

namespace vessarin::app_control {

AppControlServices app_control_services(std::shared_ptr<AppRequestChannel> app_requests,
                                        std::shared_ptr<relaunch::MissionBoard> board) {
  AppControlServices services;
  services.app_requests = std::move(app_requests);
  services.restart = system_restart_deps(std::move(board));
  return services;
}

void register_app_control_tools(tools::ToolRegistry& registry, AppControlServices services) {
  // Every body holds the same services; they live as long as the handlers.
  auto s = std::make_shared<const AppControlServices>(std::move(services));
  // Covers the tools that need only arguments and a link. The registry reference is used just
  // while registering; the stored handler copies s and body, so it holds nothing that ends with
  // this function.
  auto window_tool = [&registry, s](const char* name, ToolOutput (*body)(const Json&, const WindowLink&)) {
    registry.register_handler(name, [s, body](const Json& args, const tools::ToolCallContext& call) {
      return body(args, WindowLink::for_call(s->app_requests, call));
    });
  };
  registry.register_handler("DescribeApp", [s](const Json& args, const tools::ToolCallContext&) {
    return describe_app_tool(args, s->description.get());
  });
  window_tool("OpenPanel", open_panel_tool);
  window_tool("ShowCoachMark", show_coach_mark_tool);
  window_tool("StartGuide", start_guide_tool);
  window_tool("StartTour", start_tour_tool);
  window_tool("DismissGuide", dismiss_guide_tool);
  // This tool and the two after it are registered by hand because their bodies also take the call
  // or its context.
  registry.register_handler("SetSetting", [s](const Json& args, const tools::ToolCallContext& call) {
    return set_setting_tool(args, call.ctx, WindowLink::for_call(s->app_requests, call));
  });
  registry.register_handler("OpenProject", [s](const Json& args, const tools::ToolCallContext& call) {
    return open_project_tool(args, call, WindowLink::for_call(s->app_requests, call));
  });
  registry.register_handler("RestartVessarin", [s](const Json& args, const tools::ToolCallContext& call) {
    return restart_vessarin_tool(args, call.ctx, WindowLink::for_call(s->app_requests, call), s->restart);
  });
}

}  // namespace vessarin::app_control
