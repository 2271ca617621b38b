// The composer's and the model picker's widgets in the theme's accent: the
// look of one region is a copy of the window's with a few widget colours
// taken from the accent, and the window's look comes back after it.
#pragma once

#include <functional>

#include "ui/context.hpp"
#include "ui/visuals.hpp"

namespace vessarin::agent_panel {

// `v` with the accent c (`widgets::accent_of`) in five widget colours: the
// hovered and pressed fills at c x 0.4, the selection stroke at c x 0.95,
// the hovered outline and the selection fill at c x 0.7 (x scales all four
// channels, rounded, clamped to 0..255).
ui::Visuals accent_tinted_visuals(const ui::Visuals& v);

// Draws `region` with the tinted look; the look before it is restored
// afterwards, so only the region and what it draws are affected.
void tint_visuals_from_accent(ui::Context& ctx, const std::function<void()>& region);

}  // namespace vessarin::agent_panel
