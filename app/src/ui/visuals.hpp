// The toolkit's look as one record: the roles a theme sets (fills, extreme
// and faint backgrounds, override text, hyperlink, selection, five widget
// states, corner radii, spacing, the cursor over a hovered clickable item)
// and the window shadow each scheme keeps.
// Our widgets draw from it, and apply_visuals maps it onto the toolkit's own
// style for the toolkit's widgets. Dark defaults until a theme fills it.
#pragma once

#include <imgui.h>

#include <optional>

#include "ui/color.hpp"
#include "ui/painter.hpp"

namespace vessarin::ui {

// Mouse cursor shapes. The toolkit's back end has no grab shapes: an open
// hand shows the pointing hand and a closed one the four-way move arrows.
enum class Cursor : std::uint8_t {
  Default,
  Text,
  PointingHand,
  Grab,
  Grabbing,
  ResizeHorizontal,
  ResizeVertical,
  ResizeNwSe,
  ResizeNeSw,
  Move,
  NotAllowed,
};

// Shows `cursor` for this frame.
void set_cursor(Cursor cursor);
// The toolkit's cursor for `cursor`.
ImGuiMouseCursor toolkit_cursor(Cursor cursor);

// One state of a widget: bg = the fill of widgets that always have one, weak
// bg = the fill of widgets whose fill is optional, the outline (background
// stroke) and the foreground stroke (text and icons).
struct WidgetVisuals {
  Color32 bg_fill;
  Color32 weak_bg_fill;
  Stroke bg_stroke;
  Stroke fg_stroke;
  float expansion = 0;  // points the widget's shape grows by in this state
  CornerRadii rounding = CornerRadii::same(2);
};

struct Visuals {
  bool dark = true;
  Color32 window_fill;
  Color32 panel_fill;
  Color32 extreme_bg;
  Color32 faint_bg;
  Color32 code_bg;
  Stroke window_stroke;
  // The soft shadow under floating cards; no theme sets it, so each scheme
  // keeps its own default.
  Shadow window_shadow;
  std::optional<Color32> override_text;
  Color32 hyperlink;
  Color32 selection_bg;
  Stroke selection_stroke;
  Color32 warn;
  Color32 error;
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  float window_rounding = 6;
  float menu_rounding = 6;
  ImVec2 item_spacing{8, 8};
  ImVec2 button_padding{10, 5};
  float interact_height = 28;
  Cursor hover_cursor = Cursor::Default;

  static Visuals dark_defaults();
  static Visuals light_defaults();

  // Text: the override colour when set, else the non-interactive foreground.
  Color32 text_color() const { return override_text.value_or(noninteractive.fg_stroke.color); }
  // The weak text of hints and secondary labels.
  Color32 weak_text_color() const;
  // The visuals of a widget in its state this frame.
  const WidgetVisuals& state(bool enabled, bool hovered, bool active, bool open_ = false) const;
};

// Maps `v` onto the toolkit's style (colours, roundings, spacing, the frame
// padding that makes a frame `interact_height` high in `font_size`).
void apply_visuals(const Visuals& v, ImGuiStyle& style, float font_size = 15);

}  // namespace vessarin::ui
