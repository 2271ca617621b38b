/*
 * Draws the agent's desktop-control overlay with immediate-mode ImGui calls, plus a small badge
 * showing the agent's face. The main draw call paints the background, runs the header in a child
 * window, then adds the action feed and steer box if the overlay is expanded and Stop was not
 * clicked. State that outlives a frame, such as the expanded flag and the half-typed steer text,
 * sits with the caller and is changed through references. Clicks go out to stop_running_agent and
 * submit_overlay_steer, and the returned HudHeader tells the caller what the header showed and
 * whether Stop was hit.
 */
#include "agent_panel/control_overlay/control_overlay.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "agent_panel/agent_panel.hpp"
#include "composer/composer_actions.hpp"
#include "codec/codec_painters.hpp"
#include "theme/theme_visuals.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/shared_rows.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr ui::Color32 kStopTint = ui::Color32::rgb(0xc0, 0x3a, 0x3a);
const ui::Color32 kWhite = ui::Color32::rgb(255, 255, 255);

// Takes the left end of the text's vertical middle, so runs of different sizes share one centre
// line: text 12 high centred on y 13 starts at y 7. The 0 passed to CalcTextSizeA turns wrapping
// off.
void hud_text(ImDrawList* dl, float size, ImVec2 left_centre, ui::Color32 color, const std::string& text) {
  ImFont* font = ui::proportional_font(size);
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
  dl->AddText(font, size, ImVec2(left_centre.x, left_centre.y - extent.y * 0.5f), color.packed(), text.c_str());
}

// Measures with the same font and size lookup as hud_text; the header's fit test is right only
// while the two agree.
float hud_text_width(float size, const std::string& text) {
  return ui::proportional_font(size)->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).x;
}

void hud_image(const ui::Painter& p, const codec::CodecImage& image, const ui::Rect& r) {
  p.image(image.texture, r, codec::cover_uv(r.width(), r.height(), image.width, image.height));
}

// The header, right to left: space, Stop, expand, then the drag region with
// the dot, the face, "Controlling" and the labels.
HudHeader draw_hud_header(ui::Context& ctx, HudFrame& frame, ui::Color32 accent, ui::Color32 pulse) {
  const ui::Visuals& v = ctx.visuals();
  HudHeader out;
  // kRow has to match the 26-point height of the child window that draw_computer_control_hud opens
  // for this row.
  constexpr float kRow = 26, kButton = 22;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  constexpr float kGap = 6, kRightMargin = 8;
  const float right = origin.x + std::max(0.0f, ImGui::GetContentRegionAvail().x) - kRightMargin;
  const float y_mid = origin.y + kRow * 0.5f;
  // The buttons first, from the right edge, 6 apart.
  const float stop_x = right - kGap - kButton;
  // With 352 points of room, `right` is 344, Stop starts at 316, expand at 288, and the drag
  // region ends at 282.
  const float expand_x = stop_x - kGap - kButton;
  ImGui::SetCursorScreenPos(ImVec2(stop_x, y_mid - kButton * 0.5f));
  const ui::ButtonResponse stop = widgets::small_icon_button(ctx, "hud_stop", ui::code_point(ui::Icon::Stop),
                                                             "Stop the agent and release the desktop", kStopTint);
  ImGui::SetCursorScreenPos(ImVec2(expand_x, y_mid - kButton * 0.5f));
  const ui::ButtonResponse expand = widgets::small_icon_button(
      ctx, "hud_expand", frame.expanded ? ui::code_point(ui::Icon::CaretUp) : ui::code_point(ui::Icon::CaretDown),
      frame.expanded ? "Collapse to a slim strip" : "Show the last actions and steer");
  // The drag region.
  const float left = origin.x;
  const float region_right = expand_x - kGap;
  ImGui::SetCursorScreenPos(ImVec2(left, origin.y));
  // ImGui asserts on an invisible button of zero size, so a window too narrow for the buttons
  // still gets a region 1 point wide.
  ImGui::InvisibleButton("##hud_drag", ImVec2(std::max(1.0f, region_right - left), kRow));
  if (ImGui::IsItemActive() || ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Activation is true only on the frame of the press, so the host is asked to begin one move per
  // drag, not one per frame.
  if (ImGui::IsItemActivated() && frame.host) frame.host->begin_move(std::string(kOverlayId));
  if (ImGui::IsItemActive() && !frame.host) {
    // The in-window form moves the floating window itself.
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    if (d.x != 0 || d.y != 0) ImGui::SetWindowPos(ImVec2(ImGui::GetWindowPos().x + d.x, ImGui::GetWindowPos().y + d.y));
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::Painter p(dl);
  p.circle_filled(ImVec2(left + 6, y_mid), 3.5f, pulse);
  if (frame.avatar && frame.avatar->texture) {
    p.circle_filled(ImVec2(left + 25, y_mid), 9, v.extreme_bg);
    hud_image(p, *frame.avatar, ui::Rect{left + 17, y_mid - 8, left + 33, y_mid + 8});
  }
  const ui::Color32 strong = v.active.fg_stroke.color;
  hud_text(dl, 12, ImVec2(left + 38, y_mid), strong, "Controlling");
  const std::optional<std::string> name =
      frame.panel.visible().agent ? std::optional<std::string>(frame.panel.visible().agent->display_name) : std::nullopt;
  // The label is returned even when it is too wide to draw; name_label_drawn tells the two cases
  // apart.
  out.label = overlay_name_label(name) + "  " + overlay_target_label(frame.control);
  // Right of "Controlling", which is wider than the 34 points it is given
  // at 12 points in our font.
  const float text_x = std::max(left + 72, left + 38 + hud_text_width(12, "Controlling") + 8);
  // The label is drawn whole or left out, never cut. If "Controlling" measures 60, the label
  // starts at left + 106, since 38 + 60 + 8 exceeds the minimum of 72.
  if (overlay_label_fits(region_right, text_x, hud_text_width(11, out.label))) {
    hud_text(dl, 11, ImVec2(text_x, y_mid), v.weak_text_color(), out.label);
    out.name_label_drawn = true;
  }
  (void)accent;
  // The buttons and the drag region moved the cursor about; this puts it under the row, and the
  // empty item makes the window's layout count that position.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + kRow));
  ImGui::Dummy(ImVec2(0, 0));
  // Toggled after the row is drawn: the body below follows the new state in this same frame, while
  // the caret icon catches up on the next.
  if (expand.clicked) frame.expanded = !frame.expanded;
  if (stop.clicked) {
    out.stop_clicked = true;
    stop_running_agent(frame.panel.services, frame.panel.shown());
  }
  return out;
}

}  // namespace

HudHeader draw_computer_control_hud(ui::Context& ctx, HudFrame& frame) {
  const ui::Visuals& v = ctx.visuals();
  // 1. A window-manager close only collapses the overlay.
  if (frame.close_requested) frame.expanded = false;
  // 2. The pulse and the accent.
  const float pulse_mix = overlay_pulse(frame.reduced_effects, ctx.time());
  const ui::Color32 accent = widgets::accent_of(v);
  const ui::Color32 pulse = theme::lerp_color(accent, kWhite, pulse_mix);
  // 3. The background over the whole content.
  const ImVec2 wmin = ImGui::GetWindowPos();
  const ImVec2 wsize = ImGui::GetWindowSize();
  const ui::Rect all{wmin.x, wmin.y, wmin.x + wsize.x, wmin.y + wsize.y};
  const ui::Painter p(ImGui::GetWindowDrawList());
  // Painted before the rest because a draw list keeps its order; a later fill would cover what is
  // already drawn.
  p.rect_filled(all, ui::CornerRadii::same(8), theme::lerp_color(v.panel_fill, v.extreme_bg, 0.35f));
  p.rect_stroke(all, ui::CornerRadii::same(8),
                ui::Stroke{1, theme::lerp_color(v.noninteractive.bg_stroke.color, accent, 0.35f)});
  // Popped at the very end, so an early return added in between would leave the style stack
  // unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  // 4. The header, indented 8.
  ImGui::SetCursorScreenPos(ImVec2(wmin.x + 8, wmin.y + 6));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(wsize.x - 8);
  HudHeader header;
  {
    // The header's room ends at the window's right edge.
    const float width = std::max(1.0f, wsize.x - 8);
    ImGui::BeginChild("##hud_header", ImVec2(width, 26), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    header = draw_hud_header(ctx, frame, accent, pulse);
    ImGui::EndChild();
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // 5. Expanded: the last actions and the steer box.
  if (frame.expanded && !header.stop_clicked) {
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::SetCursorScreenPos(ImVec2(wmin.x + 6, ImGui::GetCursorScreenPos().y));
    ImGui::Separator();
    const std::vector<widgets::DesktopAction> lines = overlay_action_lines(frame.panel.visible().transcript.entries);
    ImGui::SetCursorScreenPos(ImVec2(wmin.x + 6, ImGui::GetCursorScreenPos().y));
    // The fixed height keeps a long feed scrolling inside its own area, so the steer box below
    // stays in place.
    ImGui::BeginChild("##hud_actions", ImVec2(std::max(1.0f, wsize.x - 12), 104), false,
                      ImGuiWindowFlags_NoBackground);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Indent(8);
    (void)ui::scroll_area(ctx, "hud_action_feed", ui::ScrollAreaOptions{},
                          [&] { widgets::draw_desktop_action_feed(ctx, lines); });
    ImGui::Unindent(8);
    ImGui::EndChild();
    // Back to the window's edge, since draw_hud_steer_box adds its own indent of 8.
    ImGui::SetCursorScreenPos(ImVec2(wmin.x, ImGui::GetCursorScreenPos().y));
    draw_hud_steer_box(ctx, frame.panel.visible(), frame.steer_text);
    ImGui::Dummy(ImVec2(0, 4));
  }
  ImGui::PopStyleVar();
  return header;
}

// `steer_text` is the caller's buffer, edited in place, so a half-typed line lasts from frame to
// frame.
void draw_hud_steer_box(ui::Context& ctx, ChatChannel& chat, std::string& steer_text) {
  const float start = ImGui::GetCursorScreenPos().x;
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(start + 8, ImGui::GetCursorScreenPos().y));
  ui::TextFieldOptions options;
  options.hint = "Steer...";
  // The 44 leaves room for the gap of 4 and the send button: with 360 available the field is 308
  // wide, ends at 316, and the button starts at 320.
  options.width = std::max(1.0f, avail - 8 - 44);
  const ui::TextFieldResponse field = ui::text_field(ctx, "hud_steer", steer_text, options);
  ImGui::SameLine(0, 4);
  const ui::ButtonResponse button = widgets::small_icon_button(
      ctx, "hud_steer_send", ui::code_point(ui::Icon::PaperPlaneTilt), "Steer at the next step");
  // A submit and a click in the same frame still send once.
  if (field.submitted || button.clicked) (void)submit_overlay_steer(chat, steer_text);
}

void draw_cursor_badge(ui::Context& ctx, const std::optional<codec::CodecImage>& avatar) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 at = ImGui::GetWindowPos();
  const ui::Rect r{at.x, at.y, at.x + kBadgeSide, at.y + kBadgeSide};
  const ImVec2 centre(at.x + kBadgeSide * 0.5f, at.y + kBadgeSide * 0.5f);
  const ui::Color32 accent = widgets::accent_of(v);
  const ui::Painter p(ImGui::GetWindowDrawList());
  p.rect_filled(r, ui::CornerRadii::same(8), v.extreme_bg);
  p.circle_filled(centre, 16, v.extreme_bg);
  p.circle_stroke(centre, 16, ui::Stroke{1.5f, accent});
  if (avatar && avatar->texture) {
    // The square's corners lie about 15.6 from the centre, just within the circle of radius 16.
    hud_image(p, *avatar, ui::Rect{centre.x - 11, centre.y - 11, centre.x + 11, centre.y + 11});
  } else {
    ImFont* font = ui::font_for(ui::FontFamily::named(ui::kIconFamily), 16);
    p.paint_icon_glyph(centre, ui::Align2::center_center(), ui::code_point(ui::Icon::Robot), font, 16, accent);
  }
  // Painter calls take no layout room; this item claims the badge's size in the window.
  ImGui::Dummy(ImVec2(kBadgeSide, kBadgeSide));
}

}  // namespace vessarin::agent_panel
