/*
 * Mixes two colours channel by channel and paints the tail that points up from a bubble's top
 * edge, leaving the triangle's base unstroked so that tail and bubble read as one shape.
 */
#include "codec/codec_palette.hpp"

#include <algorithm>
#include <cmath>

namespace vessarin::codec {

ui::Color32 codec_lerp_color(ui::Color32 a, ui::Color32 b, float t) {
  // std::clamp passes a NaN through, and casting that to a byte is undefined, so NaN becomes 0 and
  // gives `a`.
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, 0.0f, 1.0f);
  auto mix = [t](std::uint8_t x, std::uint8_t y) {
    const float v = std::round(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  return ui::Color32::rgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

void draw_bubble_tail(const ui::Painter& painter, ImVec2 at, ui::Color32 fill, const ui::Stroke& stroke) {
  const float x = at.x;
  const float y = at.y;
  painter.line(ImVec2(x - 7.25f, y + 0.5f), ImVec2(x + 7.25f, y + 0.5f), ui::Stroke{2.0f, fill});
  const ImVec2 tri[3] = {ImVec2(x - 8, y + 0.75f), ImVec2(x, y - 7), ImVec2(x + 8, y + 0.75f)};
  painter.convex_polygon(tri, fill);
  painter.line(tri[0], tri[1], stroke);
  painter.line(tri[1], tri[2], stroke);
}

}  // namespace vessarin::codec
