#include "composer/accent_glow.hpp"

#include <imgui.h>

#include "chat_view/chrome_fx.hpp"
#include "ui/animation.hpp"
#include "ui/ids.hpp"

namespace vessarin::agent_panel {

AccentGlowShape accent_glow_shape(const ui::Rect& rect, ui::Color32 colour, float b) {
  const float grow = 1.5f * b + 1.0f;
  AccentGlowShape s;
  s.outline = ui::Rect{rect.x0 - grow, rect.y0 - grow, rect.x1 + grow, rect.y1 + grow};
  s.radius = 7;
  s.width = 0.8f * b + 1.0f;
  s.colour = ui::scale_color(colour, 0.3f * b + 0.45f);
  return s;
}

float paint_accent_glow(const ui::Context& ctx, const ui::Rect& rect, ui::Color32 colour, std::string_view id) {
  if (chrome_fx_suppressed(ctx)) return 0;
  // animate_bool asks for the next frame itself while the value moves.
  const float b = ui::animate_bool(ctx, ui::text_id(id), true, ui::kAnimationSeconds);
  if (b <= 0) return 0;
  const AccentGlowShape s = accent_glow_shape(rect, colour, b);
  ImGui::GetWindowDrawList()->AddRect(ImVec2(s.outline.x0, s.outline.y0), ImVec2(s.outline.x1, s.outline.y1),
                                      s.colour.packed(), s.radius, 0, s.width);
  return b;
}

void rest_accent_glow(const ui::Context& ctx, std::string_view id) {
  // A zero duration jumps to 0 and keeps the value's clock current, so the
  // next hover starts from nothing instead of leaping over the time away.
  (void)ui::animate_bool(ctx, ui::text_id(id), false, 0);
}

void accent_glow_on_hover(const ui::Context& ctx, bool hovered, const ui::Rect& rect, ui::Color32 colour,
                          std::string_view id) {
  if (hovered) {
    (void)paint_accent_glow(ctx, rect, colour, id);
  } else {
    rest_accent_glow(ctx, id);
  }
}

}  // namespace vessarin::agent_panel
