// The app-control area: tools that steer the desktop window for the operator
// (panels, projects, settings, coach marks, guides, tours), the capabilities
// reference behind DescribeApp, and RestartVessarin. The window's side is the
// request channel of app_request_channel.hpp, which the window drains once
// per frame.
#pragma once

#include <memory>

#include "app_control/app_reference.hpp"
#include "app_control/app_request.hpp"
#include "app_control/app_request_channel.hpp"
#include "app_control/app_tools.hpp"
#include "app_control/restart_tool.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::app_control {

// What the app-control tool bodies are bound to when they are registered.
struct AppControlServices {
  // The window's request channel; null in a program without a window, where
  // every window tool answers "(No desktop app here … headless/sub-agent
  // context.)" after its checks and posts nothing.
  std::shared_ptr<AppRequestChannel> app_requests;
  // Where DescribeApp's answer comes from; null: the built-in reference.
  std::shared_ptr<const app_start::AppDescriptionProvider> description;
  // RestartVessarin's collaborators: the source-root setting, the mission
  // board (null: no board; see RestartDeps), the data folder, the restarter.
  RestartDeps restart;
};

// The services of a program with the given window channel (null: none) and
// mission board (null: none): the built-in reference and the system's
// restart collaborators (system_restart_deps).
AppControlServices app_control_services(std::shared_ptr<AppRequestChannel> app_requests,
                                        std::shared_ptr<relaunch::MissionBoard> board);

// Registers DescribeApp, OpenPanel, OpenProject, SetSetting, ShowCoachMark,
// StartGuide, StartTour, DismissGuide and RestartVessarin, bound to
// `services`. OpenProject asks the operator through the call's run.
void register_app_control_tools(tools::ToolRegistry& registry, AppControlServices services);

}  // namespace vessarin::app_control
