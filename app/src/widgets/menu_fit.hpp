// Menus every view opens the same way: as wide as their longest entry, and
// with their hover and press fills tinted from the theme's highlight colour
// so a menu reads as one with the element that opened it.
#pragma once

#include <span>
#include <string>

#include "ui/context.hpp"
#include "ui/visuals.hpp"

namespace vessarin::widgets {

// The width a menu takes for entries whose laid-out widths are `widths`:
// the widest plus 18 points, at least `min` (widths that are not numbers are
// ignored), at most `max`, rounded up to a whole point.
float fit_width_between(std::span<const float> widths, float min, float max);
// Measures `texts` in the current (button) font, fixes the region's width to
// fit_width_between of them and returns it. set_width_to_fit: 96 to 280.
float set_width_to_fit_between(ui::Context& ctx, std::span<const std::string> texts, float min, float max);
float set_width_to_fit(ui::Context& ctx, std::span<const std::string> texts);

// While it lives, the widgets drawn take their hover fills (normal and weak)
// from the highlight colour × 0.55 and their press fills from it × 0.85;
// the look before it is put back when it ends.
class MenuFillTint {
 public:
  explicit MenuFillTint(ui::Context& ctx);
  ~MenuFillTint();
  MenuFillTint(const MenuFillTint&) = delete;
  MenuFillTint& operator=(const MenuFillTint&) = delete;

 private:
  ui::Context& ctx_;
  ui::Visuals before_;
};

// The look with the menu tint applied (what MenuFillTint sets).
ui::Visuals tint_menu_fills(const ui::Visuals& visuals);

}  // namespace vessarin::widgets
