// ComputerControl: the agent sees and operates desktop applications the way a
// person at the keyboard would. It captures the focused monitor, zooms into
// part of the latest image, moves and clicks the mouse, scrolls, types, presses
// key chords and waits. Every image goes to the model's next turn; every
// pointer coordinate is a pixel of the latest image, mapped back to the screen.
//
// The tool works only with the sandbox off. Input actions (everything but
// screenshot, zoom and wait) need an interactive operator session; the run's
// approval gate asks the operator before such a call reaches this body.
#pragma once

#include "desktop/control_session.hpp"
#include "desktop/desktop_backend.hpp"
#include "desktop/desktop_tool_context.hpp"
#include "util/json.hpp"

namespace vessarin::desktop {

// Pauses of the pointer actions.
inline constexpr std::uint32_t kClickSettleMs = 32;       // cursor moved -> button pressed
inline constexpr std::uint32_t kDoubleClickGapMs = 80;    // between the two clicks
inline constexpr std::int64_t kMaxWaitSeconds = 10;

// `session` is the engine's control session; every capture and pointer action
// holds its control lock.
DesktopToolResult computer_control(const Json& args, const DesktopToolContext& ctx, ControlSession& session,
                                   DesktopBackend& backend);

}  // namespace vessarin::desktop
