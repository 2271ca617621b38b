// Animated switches: a bool drawn as a value that travels between 0 (false)
// and 1 (true) over a duration instead of jumping, kept in the window's
// temporary memory under an id. The value moves linearly with the frame
// clock; while it travels the next frame is asked for, and once it arrives
// nothing more is asked.
#pragma once

#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::ui {

// The look's animation time: how long a hover or a switch takes to settle.
inline constexpr float kAnimationSeconds = 1.0f / 12.0f;

// The value of the switch `id` this frame, moved towards `target` by the time
// since the frame it was last asked (a clock that did not move on, or ran
// backwards, moves it by nothing). The first time an id is asked it starts
// at `target`; a duration that is not a positive number jumps there.
float animate_bool(const Context& ctx, WidgetId id, bool target, float duration_s);

}  // namespace vessarin::ui
