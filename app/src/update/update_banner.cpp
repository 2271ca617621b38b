/*
 * Draws the update row with Dear ImGui: an accent tile with an icon, two lines of text, and either
 * three buttons or a spinner at the right end. The host wraps draw_top_banners, which sets the
 * cursor by hand from the row's top and calls the text and action drawers in that order, since the
 * actions start from where the texts ended. Nothing here changes the update status: a click sets a
 * flag in UpdateFlow or calls the handed-in action, and the next frame is drawn from the result.
 */
#include "update/update_banner.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/painter.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::updates {

namespace {

constexpr float kTitleSize = 15;
constexpr float kNoteSize = 12;
constexpr float kSpinnerSide = 16;

// Draws at an exact size from whatever size the font was built at: a font built at 30 is scaled by
// 0.5 for text of 15. The max keeps a zero font size from dividing. The scale belongs to the
// window, so it goes back to 1 or later widgets would be scaled too.
void text_at(std::string_view text, float size, ui::Color32 colour) {
  ImFont* font = ui::proportional_font(size);
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::SetWindowFontScale(size / std::max(font->FontSize, 1.0f));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// The Dummy reserves the square in the layout, as draw list shapes take no space. The angle
// follows the clock at 6 radians a second, about one turn in 1.05 seconds, and the arc spans three
// quarters of the circle. A radius of 6.5 with a stroke of 2 reaches 7.5, inside the half side of
// 8.
void spinner(ui::Context& ctx, ui::Color32 colour) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kSpinnerSide, kSpinnerSide));
  const ImVec2 c(origin.x + kSpinnerSide / 2, origin.y + kSpinnerSide / 2);
  const float start = static_cast<float>(std::fmod(ctx.time() * 6.0, 2 * std::numbers::pi));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(c, kSpinnerSide / 2 - 1.5f, start, start + 1.5f * std::numbers::pi_v<float>, 24);
  dl->PathStroke(colour.packed(), 0, 2.0f);
  // Without this request the arc would stand still until some other event caused a frame.
  ctx.request_repaint_after(std::chrono::milliseconds(16), "update spinner");
}

// A null colour keeps the style's text colour. The pop comes before the tooltip, so the tooltip is
// not tinted, and it must mirror the push or ImGui's style stack goes out of balance.
bool button(const std::string& label, ui::Color32* text_colour, std::string_view hover) {
  if (text_colour) ImGui::PushStyleColor(ImGuiCol_Text, text_colour->packed());
  const bool clicked = ImGui::Button(label.c_str());
  if (text_colour) ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) {
    ui::set_cursor(ui::Cursor::PointingHand);
    if (!hover.empty()) ui::tooltip(hover);
  }
  return clicked;
}

}  // namespace

bool installing_look(UpdateStatus status) {
  return status == UpdateStatus::Downloading || status == UpdateStatus::Installing;
}

// Failed and Checking show no row, so a failed download takes the banner away. Dismissal is tested
// first and hides the row even while installing.
bool banner_shown(const UpdateFlow& flow) {
  if (flow.update_banner_dismissed) return false;
  return flow.state.status == UpdateStatus::Available || installing_look(flow.state.status);
}

ui::Color32 tile_fill(bool installing) { return ui::scale_color(kUpdateAccent, installing ? 0.20f : 0.16f); }

ui::Color32 tile_outline() { return ui::scale_color(kUpdateAccent, 0.55f); }

void draw_update_banner(ui::Context& ctx, bool installing, ui::Color32 accent) {
  ImGui::BeginGroup();
  text_at(installing ? "Installing update" : "Update ready", kTitleSize, accent);
  text_at(installing ? "Vessarin will restart when the installation finishes."
                     : "A newer Vessarin release is ready to install.",
          kNoteSize, ctx.visuals().weak_text_color());
  ImGui::EndGroup();
}

void draw_update_actions(ui::Context& ctx, UpdateFlow& flow, bool installing, ui::Color32 accent,
                         const BannerActions& actions) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float right = ImGui::GetContentRegionMax().x;
  if (installing) {
    // The cursor stands right of the texts here. Taking the larger position keeps the spinner off
    // them in a narrow window.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - kSpinnerSide));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kUpdateRowHeight - kSpinnerSide) * 0.5f);
    spinner(ctx, accent);
    return;
  }
  const std::string update = ui::icon_label(ui::Icon::ArrowsClockwise, "Update & restart");
  const std::string notes = ui::icon_label(ui::Icon::Sparkle, "Release notes");
  const auto width = [&](const std::string& label) {
    return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + style.FramePadding.x * 2;
  };
  const float spacing = style.ItemSpacing.x;
  // Three buttons and the two gaps between them. With widths of 130, 70 and 120 and a spacing of 8
  // the total is 336, so in a row ending at 800 the first button starts at 464.
  const float total = width(update) + width("Dismiss") + width(notes) + 2 * spacing;
  const float button_y = (kUpdateRowHeight - ImGui::GetFrameHeight()) * 0.5f;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - total));
  const float y = ImGui::GetCursorPosY();
  ImGui::SetCursorPosY(y + button_y);
  // The action may be empty, and calling an empty std::function throws.
  if (button(update, nullptr, "") && actions.update_and_restart) actions.update_and_restart();
  ImGui::SameLine();
  ImGui::SetCursorPosY(y + button_y);
  if (button("Dismiss", nullptr, "")) flow.update_banner_dismissed = true;
  ImGui::SameLine();
  ImGui::SetCursorPosY(y + button_y);
  ui::Color32 colour = accent;
  if (button(notes, &colour, "Read what changed in this release")) flow.release_notes_requested = true;
}

void draw_top_banners(ui::Context& ctx, UpdateFlow& flow, const BannerActions& actions) {
  const bool installing = installing_look(flow.state.status);
  const float top = ImGui::GetCursorPosY();
  // The tile senses hovering only: a click on it does nothing.
  ImGui::SetCursorPosY(top + (kUpdateRowHeight - kUpdateTileSide) * 0.5f);
  // Taken after the cursor moved down by (34 - 28) / 2 = 3, and in screen coordinates, as the
  // painter needs them.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kUpdateTileSide, kUpdateTileSide));
  const ui::Rect tile{at.x, at.y, at.x + kUpdateTileSide, at.y + kUpdateTileSide};
  const ui::Painter p = ui::Painter::window();
  p.rect_filled(tile, ui::CornerRadii::same(6), tile_fill(installing));
  p.rect_stroke(tile, ui::CornerRadii::same(6), ui::Stroke{1, tile_outline()});
  p.paint_icon_glyph(ImVec2((tile.x0 + tile.x1) * 0.5f, (tile.y0 + tile.y1) * 0.5f), ui::Align2::center_center(),
                     installing ? ui::code_point(ui::Icon::ArrowsClockwise) : ui::code_point(ui::Icon::DownloadSimple),
                     ui::font_for(ui::FontFamily::named(ui::kIconFamily), 16), 16, kUpdateAccent);
  ImGui::SameLine(0, 8);
  ImGui::SetCursorPosY(top + 1);
  draw_update_banner(ctx, installing, kUpdateAccent);
  ImGui::SameLine();
  ImGui::SetCursorPosY(top);
  draw_update_actions(ctx, flow, installing, kUpdateAccent, actions);
  // Leaves the cursor 34 below the top, whatever heights the texts and buttons had.
  ImGui::SetCursorPosY(top + kUpdateRowHeight);
}

void draw_update_banner_host(ui::Context& ctx, UpdateFlow& flow, const BannerActions& actions) {
  ImGui::BeginGroup();
  draw_top_banners(ctx, flow, actions);
  ImGui::EndGroup();
}

}  // namespace vessarin::app::updates
