/*
 * Draws one region in accent colours by setting a tinted copy of the visuals and putting both the
 * visuals and the ImGui style back afterwards.
 */
#include "account_manager/accent_tint.hpp"

#include <imgui.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "ui/color.hpp"
#include "widgets/shared_rows.hpp"

namespace vessarin::agent_panel {

ui::Visuals accent_tinted_visuals(const ui::Visuals& v) {
  const ui::Color32 c = widgets::accent_of(v);
  ui::Visuals out = v;
  // For example, an accent channel of 200 becomes 80 here, 140 at 0.7 and 190 at 0.95.
  out.hovered.weak_bg_fill = ui::scale_color(c, 0.4f);
  out.active.weak_bg_fill = ui::scale_color(c, 0.4f);
  out.selection_stroke.color = ui::scale_color(c, 0.95f);
  out.hovered.bg_stroke.color = ui::scale_color(c, 0.7f);
  out.selection_bg = ui::scale_color(c, 0.7f);
  return out;
}

void tint_visuals_from_accent(ui::Context& ctx, const std::function<void()>& region) {
  const ui::Visuals before = ctx.visuals();
  ImGuiContext* gui = ImGui::GetCurrentContext();
  std::optional<ImGuiStyle> style;
  // Without a current ImGui context there is no style to save, and only the visuals are swapped.
  if (gui) style = ImGui::GetStyle();
  ctx.set_visuals(accent_tinted_visuals(before));
  if (style) {
    // Only the colours change: the sizes stay the frame's (applying the look
    // again would size the widgets for the region's own font).
    ImGuiStyle tinted = *style;
    std::copy(std::begin(ImGui::GetStyle().Colors), std::end(ImGui::GetStyle().Colors), std::begin(tinted.Colors));
    ImGui::GetStyle() = tinted;
  }
  // Declared last, so it is destroyed first, while the saved values it refers to still exist. The
  // destructor also runs when the region throws.
  struct Restore {
    ui::Context& ctx;
    const ui::Visuals& before;
    const std::optional<ImGuiStyle>& style;
    ~Restore() {
      ctx.set_visuals(before);
      if (style && ImGui::GetCurrentContext()) ImGui::GetStyle() = *style;
    }
  } restore{ctx, before, style};
  region();
}

}  // namespace vessarin::agent_panel
