/*
 * Derives a copy of the current visuals tinted by their accent colour, and draws a region under it
 * before putting the earlier visuals back.
 */
#include "agent_panel/accent_tint.hpp"

#include "ui/color.hpp"
#include "widgets/shared_rows.hpp"

namespace vessarin::agent_panel {

ui::Visuals accent_tinted_visuals(const ui::Visuals& v) {
  const ui::Color32 c = widgets::accent_of(v);
  ui::Visuals out = v;
  out.hovered.weak_bg_fill = ui::scale_color(c, 0.4f);
  out.active.weak_bg_fill = ui::scale_color(c, 0.4f);
  out.selection_stroke.color = ui::scale_color(c, 0.95f);
  out.hovered.bg_stroke.color = ui::scale_color(c, 0.7f);
  out.selection_bg = ui::scale_color(c, 0.7f);
  return out;
}

void tint_visuals_from_accent(ui::Context& ctx, const std::function<void()>& region) {
  const ui::Visuals before = ctx.visuals();
  ctx.set_visuals(accent_tinted_visuals(before));
  // The destructor runs when `region` throws as well as when it returns, and `before`, declared
  // earlier, outlives it.
  struct Restore {
    ui::Context& ctx;
    const ui::Visuals& before;
    ~Restore() { ctx.set_visuals(before); }
  } restore{ctx, before};
  region();
}

}  // namespace vessarin::agent_panel
