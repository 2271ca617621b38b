// A theme as the toolkit's look: the colour mixes of hovered and pressed
// widgets, the conversion of a theme into Visuals (and through them the
// toolkit's style), applying a theme to the window, and the two effects the
// main window paints for a theme: bevels and scanlines.
#pragma once

#include "themes/theme_spec.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"

namespace vessarin::theme {

using themes::ThemeSpec;

// The opaque colour of a theme colour text, #ff00c8 when it is not one.
ui::Color32 theme_color(std::string_view text);

// a + (b - a) × t per red, green and blue in single precision, rounded half
// away from zero and clamped to 0..255; alpha ignored, the result opaque; t
// unclamped.
ui::Color32 mix_color(ui::Color32 a, ui::Color32 b, float t);
// The blend of all four channels with t clamped to 0..1.
ui::Color32 lerp_color(ui::Color32 a, ui::Color32 b, float t);

// The look of `theme`, from the toolkit's dark or light standard look.
ui::Visuals to_visuals(const ThemeSpec& theme);

// Installs the look of `theme` in the window (UI thread): visuals, the
// pointing hand over hovered buttons, dark or light, and the spacing every
// theme shares.
void apply_theme(const ThemeSpec& theme, const ui::Context& ctx);

// Four 1-point lines half a point inside `r`: top and left white, bottom and
// right #404040, a raised edge lit from the top left.
void paint_bevel(const ui::Painter& painter, const ui::Rect& r);
// Black lines at alpha 48 every 3 points from the top of `area`, full width.
void paint_scanlines(const ui::Painter& painter, const ui::Rect& area);

}  // namespace vessarin::theme
