// Registers the desktop tools with the tool entry: ComputerControl (the
// agent's own view of and input to the X11 desktop) and Screenshot (captures
// for the operator). Input actions reach ComputerControl only after the run's
// approval gate has asked the operator.
#pragma once

#include "tools/base/execute_tool.hpp"

namespace vessarin::desktop {

class ControlSession;
class DesktopBackend;

// The engine's control session and desktop; both must outlive the handlers.
void register_desktop_tools(tools::ToolRegistry& registry, ControlSession& session, DesktopBackend& backend);

}  // namespace vessarin::desktop
