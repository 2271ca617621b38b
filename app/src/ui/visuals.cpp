/*
 * Holds the two built-in colour schemes, picks the look of a widget for its state, and copies a
 * scheme into ImGui's own style. A Visuals record starts from the dark or light defaults;
 * hand-drawn widgets then read it through state() and the text colour methods, while apply_visuals
 * converts it for the toolkit's widgets. That conversion is a copy, so a later change to the
 * record reaches the toolkit's style only through another apply_visuals call. Cursor shapes take a
 * separate path: toolkit_cursor translates them and set_cursor hands the result to ImGui.
 */
#include "ui/visuals.hpp"

#include <algorithm>
#include <cmath>

namespace vessarin::ui {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new Cursor value that lacks a mapping.
ImGuiMouseCursor toolkit_cursor(Cursor cursor) {
  switch (cursor) {
    case Cursor::Default:
      return ImGuiMouseCursor_Arrow;
    case Cursor::Text:
      return ImGuiMouseCursor_TextInput;
    case Cursor::PointingHand:
    case Cursor::Grab:
      return ImGuiMouseCursor_Hand;
    case Cursor::Grabbing:
    case Cursor::Move:
      return ImGuiMouseCursor_ResizeAll;
    case Cursor::ResizeHorizontal:
      return ImGuiMouseCursor_ResizeEW;
    case Cursor::ResizeVertical:
      return ImGuiMouseCursor_ResizeNS;
    case Cursor::ResizeNwSe:
      return ImGuiMouseCursor_ResizeNWSE;
    case Cursor::ResizeNeSw:
      return ImGuiMouseCursor_ResizeNESW;
    case Cursor::NotAllowed:
      return ImGuiMouseCursor_NotAllowed;
  }
  // Reached for a value outside the named enumerators, such as one made by a cast.
  return ImGuiMouseCursor_Arrow;
}

// ImGui goes back to the arrow at the start of a frame, so a widget has to call this on each frame
// it is hovered; within one frame the last call wins.
void set_cursor(Cursor cursor) { ImGui::SetMouseCursor(toolkit_cursor(cursor)); }

namespace {

// Both strokes are 1 wide and the corners 2 for every state built here, so the states of a scheme
// differ in colours and expansion alone.
WidgetVisuals widget(Color32 bg, Color32 weak, Color32 outline, Color32 fg, float expansion) {
  WidgetVisuals w;
  w.bg_fill = bg;
  w.weak_bg_fill = weak;
  w.bg_stroke = {1, outline};
  w.fg_stroke = {1, fg};
  w.expansion = expansion;
  w.rounding = CornerRadii::same(2);
  return w;
}

ImVec4 f4(Color32 c) { return c.to_float(); }

}  // namespace

// Fields not assigned here, such as the roundings, the spacing, interact_height and the unset
// override_text, keep their member initialisers, so both schemes share those values.
Visuals Visuals::dark_defaults() {
  Visuals v;
  v.dark = true;
  v.window_fill = Color32::rgb(27, 27, 27);
  v.panel_fill = Color32::rgb(27, 27, 27);
  v.extreme_bg = Color32::rgb(10, 10, 10);
  v.faint_bg = Color32::rgb(32, 32, 32);
  v.code_bg = Color32::rgb(64, 64, 64);
  v.window_stroke = {1, Color32::rgb(60, 60, 60)};
  v.window_shadow = Shadow{ImVec2(0, 4), 18, 0, Color32::rgba(0, 0, 0, 90)};
  v.hyperlink = Color32::rgb(90, 170, 255);
  v.selection_bg = Color32::rgb(0, 92, 128);
  v.selection_stroke = {1, Color32::rgb(192, 222, 255)};
  v.warn = Color32::rgb(255, 143, 0);
  v.error = Color32::rgb(255, 0, 0);
  v.noninteractive = widget(Color32::rgb(27, 27, 27), Color32::rgb(27, 27, 27), Color32::rgb(60, 60, 60),
                            Color32::rgb(140, 140, 140), 0);
  // The transparent outline leaves a resting widget without a visible border; hovering or pressing
  // it brings one in.
  v.inactive = widget(Color32::rgb(60, 60, 60), Color32::rgb(60, 60, 60), Color32::transparent(),
                      Color32::rgb(180, 180, 180), 0);
  v.hovered = widget(Color32::rgb(70, 70, 70), Color32::rgb(70, 70, 70), Color32::rgb(150, 150, 150),
                     Color32::rgb(240, 240, 240), 1);
  v.active = widget(Color32::rgb(55, 55, 55), Color32::rgb(55, 55, 55), Color32::rgb(255, 255, 255),
                    Color32::rgb(255, 255, 255), 1);
  // The one dark state whose two fills differ: bg_fill matches the window's grey of 27, while
  // weak_bg_fill stands out from it at 45.
  v.open = widget(Color32::rgb(27, 27, 27), Color32::rgb(45, 45, 45), Color32::rgb(60, 60, 60),
                  Color32::rgb(210, 210, 210), 0);
  return v;
}

Visuals Visuals::light_defaults() {
  Visuals v;
  v.dark = false;
  v.window_fill = Color32::rgb(248, 248, 248);
  v.panel_fill = Color32::rgb(248, 248, 248);
  v.extreme_bg = Color32::rgb(255, 255, 255);
  v.faint_bg = Color32::rgb(245, 245, 245);
  v.code_bg = Color32::rgb(230, 230, 230);
  v.window_stroke = {1, Color32::rgb(190, 190, 190)};
  v.window_shadow = Shadow{ImVec2(0, 4), 18, 0, Color32::rgba(0, 0, 0, 40)};
  v.hyperlink = Color32::rgb(0, 155, 255);
  v.selection_bg = Color32::rgb(144, 209, 255);
  v.selection_stroke = {1, Color32::rgb(0, 83, 125)};
  v.warn = Color32::rgb(255, 100, 0);
  v.error = Color32::rgb(255, 0, 0);
  v.noninteractive = widget(Color32::rgb(248, 248, 248), Color32::rgb(248, 248, 248), Color32::rgb(190, 190, 190),
                            Color32::rgb(80, 80, 80), 0);
  v.inactive = widget(Color32::rgb(230, 230, 230), Color32::rgb(230, 230, 230), Color32::transparent(),
                      Color32::rgb(60, 60, 60), 0);
  v.hovered = widget(Color32::rgb(220, 220, 220), Color32::rgb(220, 220, 220), Color32::rgb(105, 105, 105),
                     Color32::rgb(0, 0, 0), 1);
  v.active = widget(Color32::rgb(165, 165, 165), Color32::rgb(165, 165, 165), Color32::rgb(0, 0, 0),
                    Color32::rgb(0, 0, 0), 1);
  v.open = widget(Color32::rgb(220, 220, 220), Color32::rgb(220, 220, 220), Color32::rgb(160, 160, 160),
                  Color32::rgb(0, 0, 0), 0);
  return v;
}

// Blends from the window fill, so the result suits either scheme and follows override_text when
// that is set. The text's alpha is kept as it is and the background's is ignored.
Color32 Visuals::weak_text_color() const {
  const Color32 t = text_color();
  const Color32 bg = window_fill;
  // Two thirds of the way from the background to the text.
  auto mix = [](std::uint8_t a, std::uint8_t b) {
    // Works downwards as well as upwards, and the result stays between the two inputs, so it fits
    // a byte. Dark defaults: 27 + (140 - 27) * 2/3 = 102.3, giving 102. Light defaults: 248 + (80
    // - 248) * 2/3 = 136.
    return static_cast<std::uint8_t>(std::lround(a + (static_cast<float>(b) - a) * (2.0f / 3.0f)));
  };
  return Color32::rgba(mix(bg.r, t.r), mix(bg.g, t.g), mix(bg.b, t.b), t.a);
}

// The order of the tests is the priority. A pressed widget is usually hovered too, so active has
// to be tested before hovered, and disabled beats everything. The result refers to a member of
// this record and must not outlive it.
const WidgetVisuals& Visuals::state(bool enabled, bool is_hovered, bool is_active, bool is_open) const {
  if (!enabled) return noninteractive;
  if (is_active) return active;
  if (is_hovered) return hovered;
  if (is_open) return open;
  return inactive;
}

void apply_visuals(const Visuals& v, ImGuiStyle& s, float font_size) {
  auto* c = s.Colors;
  const Color32 text = v.text_color();
  c[ImGuiCol_Text] = f4(text);
  c[ImGuiCol_TextDisabled] = f4(v.weak_text_color());
  c[ImGuiCol_WindowBg] = f4(v.window_fill);
  // Child windows get no fill of their own, so the parent's background shows through them.
  c[ImGuiCol_ChildBg] = f4(Color32::transparent());
  c[ImGuiCol_PopupBg] = f4(v.window_fill);
  c[ImGuiCol_Border] = f4(v.window_stroke.color);
  c[ImGuiCol_BorderShadow] = f4(Color32::transparent());
  c[ImGuiCol_FrameBg] = f4(v.inactive.bg_fill);
  c[ImGuiCol_FrameBgHovered] = f4(v.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = f4(v.active.bg_fill);
  c[ImGuiCol_TitleBg] = f4(v.panel_fill);
  c[ImGuiCol_TitleBgActive] = f4(v.panel_fill);
  c[ImGuiCol_TitleBgCollapsed] = f4(v.panel_fill);
  c[ImGuiCol_MenuBarBg] = f4(v.panel_fill);
  c[ImGuiCol_ScrollbarBg] = f4(v.extreme_bg);
  c[ImGuiCol_ScrollbarGrab] = f4(v.inactive.bg_fill);
  c[ImGuiCol_ScrollbarGrabHovered] = f4(v.hovered.bg_fill);
  c[ImGuiCol_ScrollbarGrabActive] = f4(v.active.bg_fill);
  c[ImGuiCol_CheckMark] = f4(v.inactive.fg_stroke.color);
  c[ImGuiCol_SliderGrab] = f4(v.inactive.fg_stroke.color);
  c[ImGuiCol_SliderGrabActive] = f4(v.active.fg_stroke.color);
  // Buttons, headers and tabs take the weak fill where frames and scrollbar grabs above take
  // bg_fill; a theme that sets the two apart changes these groups separately.
  c[ImGuiCol_Button] = f4(v.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = f4(v.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = f4(v.active.weak_bg_fill);
  c[ImGuiCol_Header] = f4(v.selection_bg);
  c[ImGuiCol_HeaderHovered] = f4(v.hovered.weak_bg_fill);
  c[ImGuiCol_HeaderActive] = f4(v.active.weak_bg_fill);
  c[ImGuiCol_Separator] = f4(v.noninteractive.bg_stroke.color);
  c[ImGuiCol_SeparatorHovered] = f4(v.hovered.bg_stroke.color);
  c[ImGuiCol_SeparatorActive] = f4(v.active.bg_stroke.color);
  c[ImGuiCol_ResizeGrip] = f4(Color32::transparent());
  c[ImGuiCol_ResizeGripHovered] = f4(v.hovered.bg_stroke.color);
  c[ImGuiCol_ResizeGripActive] = f4(v.active.bg_stroke.color);
  c[ImGuiCol_Tab] = f4(v.inactive.weak_bg_fill);
  c[ImGuiCol_TabHovered] = f4(v.hovered.weak_bg_fill);
  c[ImGuiCol_TabActive] = f4(v.selection_bg);
  c[ImGuiCol_TextSelectedBg] = f4(v.selection_bg);
  c[ImGuiCol_NavHighlight] = f4(v.selection_stroke.color);
  c[ImGuiCol_ModalWindowDimBg] = f4(Color32::rgba(0, 0, 0, 90));
  c[ImGuiCol_TableBorderStrong] = f4(v.window_stroke.color);
  c[ImGuiCol_TableBorderLight] = f4(v.noninteractive.bg_stroke.color);
  c[ImGuiCol_TableRowBgAlt] = f4(v.faint_bg);
  s.WindowRounding = v.window_rounding;
  s.PopupRounding = v.menu_rounding;
  s.ChildRounding = v.window_rounding;
  // ImGui has one radius per kind of widget, so the north-west corner of the inactive state stands
  // for all four corners.
  s.FrameRounding = v.inactive.rounding.nw;
  s.GrabRounding = v.inactive.rounding.nw;
  s.TabRounding = v.inactive.rounding.nw;
  s.ScrollbarRounding = v.inactive.rounding.nw;
  s.ItemSpacing = v.item_spacing;
  s.FramePadding.x = v.button_padding.x;
  // The toolkit sizes frames from the font: the padding makes them interact_height high.
  const float pad_y = (v.interact_height - (font_size > 0 ? font_size : 15.0f)) * 0.5f;
  // With interact_height 28 and a 15 point font the padding is (28 - 15) / 2 = 6.5, and 15 + 2 *
  // 6.5 gives 28 again. With a 20 point font it would be 4, so button_padding.y (5) wins and the
  // frame grows to 30. An infinite font size also falls back to button_padding.y.
  s.FramePadding.y = std::isfinite(pad_y) ? std::max(v.button_padding.y, pad_y) : v.button_padding.y;
  s.WindowBorderSize = v.window_stroke.width;
  s.PopupBorderSize = v.window_stroke.width;
  s.FrameBorderSize = 0;
}

}  // namespace vessarin::ui
