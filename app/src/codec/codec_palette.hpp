// The codec's fixed phosphor-terminal look, shared by the codec panel and the
// bubbles that grow out of it: the palette (no theme changes it), the colour
// mix of its painters and the upward tail of a bubble. The painters keep no
// state.
#pragma once

#include <imgui.h>

#include "ui/color.hpp"
#include "ui/painter.hpp"

namespace vessarin::codec {

struct CodecPalette {
  ui::Color32 phosphor = ui::Color32::rgb(0, 255, 65);
  ui::Color32 phosphor_dim = ui::Color32::rgb(0, 120, 48);
  ui::Color32 phosphor_dark = ui::Color32::rgb(0, 42, 18);
  ui::Color32 ink = ui::Color32::rgb(2, 9, 4);
  ui::Color32 panel = ui::Color32::rgb(6, 20, 10);
  ui::Color32 panel_dark = ui::Color32::rgb(3, 11, 6);
  ui::Color32 amber = ui::Color32::rgb(255, 176, 32);
  ui::Color32 amber_dark = ui::Color32::rgb(58, 40, 6);
  ui::Color32 cyan = ui::Color32::rgb(64, 200, 255);
  ui::Color32 alert = ui::Color32::rgb(208, 87, 87);
  bool scanlines = true;
};

// Red, green and blue moved from `a` towards `b` by t (clamped to 0..1),
// rounded to nearest; alpha always 255. Unlike the theme's blend, alpha is
// not mixed: the codec's painters dim with a colour × k instead.
ui::Color32 codec_lerp_color(ui::Color32 a, ui::Color32 b, float t);

// The upward tail of a bubble whose top edge is at y, pointing at x: a band
// of the fill over the frame's border under the tail, the filled triangle,
// and its two sloped sides in `stroke`.
void draw_bubble_tail(const ui::Painter& painter, ImVec2 at, ui::Color32 fill, const ui::Stroke& stroke);

}  // namespace vessarin::codec
