// The app-control area: tools that steer the desktop window for the operator
// (panels, projects, settings, coach marks, guides, tours), the capabilities
// reference behind DescribeApp, and RestartVessarin. The window's side is the
// request slot of app_request.hpp, which the window drains once per frame.
#pragma once

#include "app_control/app_reference.hpp"
#include "app_control/app_request.hpp"
#include "app_control/app_tools.hpp"
#include "app_control/operator_ask.hpp"
#include "app_control/restart_tool.hpp"
#include "tools/execute_tool.hpp"

namespace vessarin::app_control {

// Registers DescribeApp, OpenPanel, OpenProject, SetSetting, ShowCoachMark,
// StartGuide, StartTour, DismissGuide and RestartVessarin. OpenProject asks
// through the installed operator asker and RestartVessarin reads its
// collaborators at call time, so later start-up wiring takes effect.
void register_app_control_tools(tools::ToolRegistry& registry);

}  // namespace vessarin::app_control
