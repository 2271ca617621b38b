/*
 * Draws two kinds of notice, each kind in one borderless window that is placed again every frame.
 * Achievement toasts come from a list: the expired are dropped, then each one left is drawn with a
 * fade taken from its age. The screenshot toast follows one optional capture, which it clears when
 * its time is over or it is clicked. Neither keeps a timer, so each asks for the repaints that let
 * it move on and end.
 */
#include "feedback/toasts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::app {

namespace {

// Starts a foreground area whose top centre sits `offset_y` points below the
// top centre of the window.
void begin_top_centre_area(const char* id, float offset_y, bool takes_input) {
  // The pivot (0.5, 0) puts the window's own top centre at the point, so it stays centred as it
  // resizes to its content: 300 wide in a 1200 wide viewport spans 450 to 750. The caller must
  // match this with ImGui::End.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + offset_y), ImGuiCond_Always,
                          ImVec2(0.5f, 0.0f));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                           ImGuiWindowFlags_NoNav;
  // Without input, clicks pass through to what lies beneath. The background goes too, since such
  // toasts paint their own fading fill.
  if (!takes_input) flags |= ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground;
  ImGui::Begin(id, nullptr, flags);
  // Repeated every frame, so a window focused later does not stay above the toast.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

// Reads ImGui's last item, so it has to run before another item is submitted.
ui::Rect toast_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return ui::Rect{a.x, a.y, b.x, b.y};
}

void toast_label(std::string_view text, ui::Color32 color, float size, bool strong) {
  widgets::CardText style;
  style.size = size;
  style.color = color;
  style.strong = strong;
  widgets::card_label(text, style);
}

}  // namespace

void draw_toast_glyph(const ui::Visuals& visuals, const std::string& glyph, ui::Color32 color, float alpha,
                      const AchievementToast& toast) {
  const ui::Color32 faded = ui::scale_color(color, alpha);
  ImGui::PushFont(ui::proportional_font(24));
  // Passed through "%s" so that the text is never read as a format string.
  ImGui::TextColored(faded.to_float(), "%s", glyph.c_str());
  ImGui::PopFont();
  ImGui::SameLine(0, 10);
  // The group makes the three labels one item beside the glyph; without it the second label would
  // start under the glyph.
  ImGui::BeginGroup();
  const float small = widgets::small_text_size();
  toast_label("Achievement unlocked", faded, small, false);
  toast_label(toast.title, ui::scale_color(visuals.text_color(), alpha), 14, true);
  toast_label(toast.description, ui::scale_color(visuals.weak_text_color(), alpha), small, false);
  ImGui::EndGroup();
}

ui::Rect draw_toast_scope(const ui::Visuals& visuals, std::string glyph, ui::Color32 color, float alpha,
                          float fill_alpha, const AchievementToast& toast) {
  const ui::FrameResponse frame = ui::Frame{}
                                      .margins(ui::Margin::symmetric(14, 10))
                                      .rounded(10)
                                      .filled(ui::scale_color(visuals.panel_fill, fill_alpha))
                                      .stroked(ui::Stroke{1.5f, ui::scale_color(color, alpha)})
                                      .show([&] {
                                        // The toast's address keeps the IDs of two toasts with the
                                        // same title apart within the shared window.
                                        ImGui::PushID(&toast);
                                        draw_toast_glyph(visuals, glyph, color, alpha, toast);
                                        ImGui::PopID();
                                      });
  return frame.rect;
}

std::vector<ui::Rect> show_achievement_toasts(ui::Context& ctx, std::vector<AchievementToast>& toasts) {
  std::vector<ui::Rect> drawn;
  if (toasts.empty()) return drawn;
  // One time serves both the expiry and the ages, so each toast drawn is younger than the limit.
  const double now = ctx.time();
  expire_achievement_toasts(toasts, now);
  if (toasts.empty()) return drawn;
  ctx.request_repaint("achievement toasts");
  const ui::Visuals& v = ctx.visuals();
  begin_top_centre_area("achievement-toasts", 16, false);
  // Pushed after Begin and popped before End, as ImGui expects style changes to balance within a
  // window.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
  for (const AchievementToast& toast : toasts) {
    const double age = now - toast.shown_at;
    drawn.push_back(draw_toast_scope(v, achievement_icon_glyph(toast.icon), kAchievementGold,
                                     achievement_toast_alpha(age), achievement_toast_fill_alpha(age), toast));
  }
  ImGui::PopStyleVar();
  ImGui::End();
  return drawn;
}

std::optional<ui::Rect> show_screenshot_toast(ui::Context& ctx, std::optional<std::pair<stdfs::path, double>>& last_capture,
                                              const std::function<void(const stdfs::path&)>& open) {
  if (!last_capture) return std::nullopt;
  // A copy, so the path does not depend on `last_capture`, which is cleared below and belongs to
  // the caller.
  const stdfs::path file = last_capture->first;
  if (ctx.time() - last_capture->second > kScreenshotToastSeconds) {
    last_capture.reset();
    // The next frame is asked for here, because with the toast gone nothing else in this function
    // would bring one.
    ctx.request_repaint("screenshot toast ended");
    return std::nullopt;
  }
  begin_top_centre_area("halvicor_screenshot_toast", 48, true);
  ImGui::PushFont(widgets::small_font(false));
  // \xC2\xB7 is the middle dot in UTF-8; the space after it ends the hex escape before the "c" of
  // "click", which would otherwise be read as a digit.
  const std::string label = ui::icon_text(ui::Icon::Camera) + "  Screenshot saved \xC2\xB7 click to open folder";
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
  const ui::Rect rect = toast_item_rect();
  ImGui::End();
  if (clicked) {
    const stdfs::path folder = file.has_parent_path() ? file.parent_path() : file;
    if (open) open(folder);
    last_capture.reset();
    ctx.request_repaint("screenshot toast clicked");
    return rect;
  }
  // The toast does not fade, so four frames a second are enough to notice its end: with no other
  // repaints it goes at most about a quarter second late.
  ctx.request_repaint_after(std::chrono::milliseconds(250), "screenshot toast");
  return rect;
}

}  // namespace vessarin::app
