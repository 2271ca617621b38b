// Desktop control for agents on X11: ComputerControl (the agent's own eyes and
// hands on the desktop, with the engine's control session) and Screenshot
// (captures for the operator). The X11 primitives live in platform/x11; the
// image work in platform/desktop_image.
#pragma once

#include "agent/tools/desktop/computer_control.hpp"
#include "agent/tools/desktop/control_session.hpp"
#include "agent/tools/desktop/desktop_backend.hpp"
#include "agent/tools/desktop/desktop_tool_context.hpp"
#include "agent/tools/desktop/screenshot_tool.hpp"
