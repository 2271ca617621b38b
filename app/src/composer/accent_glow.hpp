// The glow round a hovered control of the composer (the add button, the
// run-settings chip, the primary and queue buttons): an outline that grows
// and brightens as the hover settles, left out while the panel turns its
// chrome effects off.
#pragma once

#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

// The outline for hover value `b` (0..1) round `rect`: grown by 1.5·b + 1 on
// each side, corner radius 7, 0.8·b + 1 wide, in `colour` × (0.3·b + 0.45).
struct AccentGlowShape {
  ui::Rect outline;
  float radius = 7;
  float width = 1;
  ui::Color32 colour;
};
AccentGlowShape accent_glow_shape(const ui::Rect& rect, ui::Color32 colour, float b);

// Paints the glow of a hovered control under `id`: nothing while the chrome
// effects are suppressed; otherwise the hover value eases towards 1 over the
// animation time (asking for frames while it moves) and the outline follows
// it. Returns the hover value painted (0: nothing).
float paint_accent_glow(const ui::Context& ctx, const ui::Rect& rect, ui::Color32 colour, std::string_view id);

// A frame in which the control is not hovered: its glow drops to 0, so the
// next hover eases in again rather than showing at once.
void rest_accent_glow(const ui::Context& ctx, std::string_view id);

// paint_accent_glow when `hovered`, else rest_accent_glow.
void accent_glow_on_hover(const ui::Context& ctx, bool hovered, const ui::Rect& rect, ui::Color32 colour,
                          std::string_view id);

}  // namespace vessarin::agent_panel
