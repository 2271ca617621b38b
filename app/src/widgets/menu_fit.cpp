/*
 * Turns the entries' text widths into one clamped menu width and claims it in the layout, and
 * separately derives a menu look from the theme's selection colour. The guard object applies that
 * look on construction and restores the saved one on destruction.
 */
#include "widgets/menu_fit.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vessarin::widgets {

float fit_width_between(std::span<const float> widths, float min, float max) {
  float width = min;
  for (const float w : widths) {
    const float candidate = w + 18.0f;
    if (std::isnan(candidate)) continue;
    width = std::max(width, candidate);
  }
  // The cap comes after the minimum, so `max` wins if the two conflict. With 96 to 280, a widest
  // text of 100.2 gives 118.2 and returns 119.
  width = std::min(width, max);
  return std::ceil(width);
}

float set_width_to_fit_between(ui::Context& /*ctx*/, std::span<const std::string> texts, float min, float max) {
  std::vector<float> widths;
  widths.reserve(texts.size());
  for (const std::string& t : texts) widths.push_back(ImGui::CalcTextSize(t.data(), t.data() + t.size()).x);
  const float width = fit_width_between(widths, min, max);
  // The toolkit sizes a menu to its content: a zero-height row of exactly
  // this width holds it there, and items fill it.
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::SetNextItemWidth(width);
  return width;
}

float set_width_to_fit(ui::Context& ctx, std::span<const std::string> texts) {
  return set_width_to_fit_between(ctx, texts, 96.0f, 280.0f);
}

ui::Visuals tint_menu_fills(const ui::Visuals& visuals) {
  ui::Visuals v = visuals;
  const ui::Color32 hover = ui::scale_color(visuals.selection_bg, 0.55f);
  const ui::Color32 press = ui::scale_color(visuals.selection_bg, 0.85f);
  v.hovered.bg_fill = hover;
  v.hovered.weak_bg_fill = hover;
  v.active.bg_fill = press;
  v.active.weak_bg_fill = press;
  return v;
}

// The whole look is copied before the tint is set, so nested guards must end in reverse order.
MenuFillTint::MenuFillTint(ui::Context& ctx) : ctx_(ctx), before_(ctx.visuals()) {
  ctx_.set_visuals(tint_menu_fills(before_));
}

MenuFillTint::~MenuFillTint() { ctx_.set_visuals(before_); }

}  // namespace vessarin::widgets
