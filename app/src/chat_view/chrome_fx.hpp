// The switch that turns chrome effects off for the painters of one frame:
// the panel's pass writes it into the window's temporary memory, the
// transcript's and the composer's effect painters read it there.
#pragma once

#include <string_view>

#include "ui/context.hpp"

namespace vessarin::agent_panel {

// The id under which the pass leaves the suppress-effects switch in the
// window's temporary memory.
inline constexpr std::string_view kSuppressChromeFxId = "agent_suppress_chrome_fx";

// Writes this frame's switch for the transcript's effect painters.
void publish_suppress_chrome_fx(const ui::Context& ctx, bool suppress);
// What the pass wrote; false when nothing was ever written.
bool chrome_fx_suppressed(const ui::Context& ctx);

}  // namespace vessarin::agent_panel
