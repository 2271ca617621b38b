/*
 * Maps a theme's colour texts onto `ui::Visuals` and installs the result on the context, and
 * paints two surface effects, a bevel and scanlines. `to_visuals` starts from the dark or light
 * defaults and overrides them, deriving the hovered and pressed looks by mixing toward the accent;
 * `apply_theme` adds spacing and cursor settings that are the same for every theme. Both mixing
 * functions round through `channel_of`.
 */
#include "theme/theme_visuals.hpp"

#include <algorithm>
#include <cmath>

namespace vessarin::theme {

namespace {

// Rounded half away from zero and clamped to 0..255.
std::uint8_t channel_of(float v) {
  // NaN fails `v > 0` and gives 0, as does minus infinity. It has to be caught here: clamping
  // passes NaN on, and converting it to an integer is undefined.
  if (!std::isfinite(v)) return v > 0 ? 255 : 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

ui::WidgetVisuals theme_widget(const ui::WidgetVisuals& standard, ui::Color32 bg, ui::Color32 weak, ui::Color32 outline,
                               ui::Color32 fg, float radius, std::optional<float> expansion) {
  ui::WidgetVisuals w = standard;
  w.bg_fill = bg;
  w.weak_bg_fill = weak;
  w.bg_stroke = {1, outline};
  w.fg_stroke = {1, fg};
  if (expansion) w.expansion = *expansion;
  w.rounding = ui::CornerRadii::same(radius);
  return w;
}

}  // namespace

ui::Color32 theme_color(std::string_view text) {
  const themes::ThemeColor c = themes::theme_color_or_fallback(text);
  return ui::Color32::rgb(c.r, c.g, c.b);
}

ui::Color32 mix_color(ui::Color32 a, ui::Color32 b, float t) {
  // The product is taken in double precision: in single precision 255 × 0.7f
  // rounds up to 178.5 and the pressed outline of black toward white would
  // come out #b3b3b3 instead of #b2b2b2.
  auto mix = [t](std::uint8_t x, std::uint8_t y) {
    // 0.7f is slightly under 0.7, so 255 times it is about 178.499997 and rounds to 178. The
    // rounding comes before the narrowing, since the nearest float is 178.5, which `channel_of`
    // would take to 179.
    const double v = (static_cast<double>(y) - static_cast<double>(x)) * static_cast<double>(t) + static_cast<double>(x);
    return channel_of(static_cast<float>(std::round(v)));
  };
  return ui::Color32::rgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

ui::Color32 lerp_color(ui::Color32 a, ui::Color32 b, float t) {
  // Unlike `mix_color`, this limits `t` and blends alpha too; a NaN or infinite `t` counts as 0.
  t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
  auto mix = [t](std::uint8_t x, std::uint8_t y) {
    return channel_of(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t);
  };
  const std::uint8_t alpha = mix(a.a, b.a);
  if (alpha == 0) return ui::Color32::transparent();
  return ui::Color32::rgba(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), alpha);
}

ui::Visuals to_visuals(const ThemeSpec& theme) {
  ui::Visuals v = theme.dark ? ui::Visuals::dark_defaults() : ui::Visuals::light_defaults();
  const ui::Color32 background = theme_color(theme.background);
  v.window_fill = background;
  v.panel_fill = background;
  v.extreme_bg = theme_color(theme.extreme_bg);
  v.faint_bg = theme_color(theme.faint_bg);
  v.hyperlink = theme_color(theme.hyperlink);
  if (theme.override_text) {
    v.override_text = theme_color(theme.text);
  } else {
    v.override_text.reset();
  }
  v.selection_bg = theme_color(theme.selection_bg);
  v.selection_stroke = {1, theme_color(theme.selection_stroke)};

  const ui::Color32 accent = theme_color(theme.accent);
  const ui::Color32 bg = theme_color(theme.widget_bg);
  const ui::Color32 weak = theme_color(theme.widget_weak_bg);
  const ui::Color32 stroke = theme_color(theme.widget_stroke);
  const ui::Color32 fg = theme_color(theme.widget_text);
  const float radius = theme.square_corners ? 0.0f : 6.0f;
  v.noninteractive = theme_widget(v.noninteractive, bg, weak, stroke, fg, radius, std::nullopt);
  v.inactive = theme_widget(v.inactive, bg, weak, stroke, fg, radius, std::nullopt);
  // With a widget channel of 40 and an accent channel of 240, hovering gives 40 + 200 × 0.18 = 76
  // and pressing 40 + 200 × 0.34 = 108.
  v.hovered = theme_widget(v.hovered, mix_color(bg, accent, 0.18f), mix_color(weak, accent, 0.18f),
                           mix_color(stroke, accent, 0.7f), fg, radius, 1.0f);
  v.active = theme_widget(v.active, mix_color(bg, accent, 0.34f), mix_color(weak, accent, 0.34f), accent, fg, radius,
                          1.0f);
  v.open = theme_widget(v.open, bg, weak, stroke, fg, radius, std::nullopt);
  v.window_rounding = radius;
  v.menu_rounding = radius;
  return v;
}

void apply_theme(const ThemeSpec& theme, const ui::Context& ctx) {
  ui::Visuals v = to_visuals(theme);
  v.hover_cursor = ui::Cursor::PointingHand;
  // A fixed preference: the look never follows the desktop's own setting.
  v.dark = theme.dark;
  v.item_spacing = ImVec2(8, 8);
  v.button_padding = ImVec2(10, 5);
  v.interact_height = 28;
  ctx.set_visuals(v);
}

void paint_bevel(const ui::Painter& painter, const ui::Rect& r) {
  // Half a point inside the edge, so a one-point line lies within the rectangle: edges 10 and 50
  // give 10.5 and 49.5.
  const float l = r.x0 + 0.5f, t = r.y0 + 0.5f, rt = r.x1 - 0.5f, b = r.y1 - 0.5f;
  const ui::Stroke light{1, ui::Color32::rgb(255, 255, 255)};
  const ui::Stroke shade{1, ui::Color32::rgb(64, 64, 64)};
  painter.line({l, t}, {rt, t}, light);
  painter.line({l, t}, {l, b}, light);
  // Drawn after the light lines so that the shared corners at bottom left and top right end up
  // dark.
  painter.line({l, b}, {rt, b}, shade);
  painter.line({rt, t}, {rt, b}, shade);
}

void paint_scanlines(const ui::Painter& painter, const ui::Rect& area) {
  const ui::Stroke line{1, ui::Color32::rgba(0, 0, 0, 48)};
  // The bottom edge is excluded: from 0 to 10, lines fall at 0, 3, 6 and 9. An area without height
  // draws none.
  for (float y = area.y0; y < area.y1; y += 3.0f) painter.line({area.x0, y}, {area.x1, y}, line);
}

}  // namespace vessarin::theme
