// What every renderer of an extension view's parts shares: the tone colours,
// the icon glyphs, the theme roles, the hover highlight, the hover text of a
// clickable row by the kind of its action, and the few sizes and texts that
// are computed rather than drawn (table column widths, grid cells, meter
// fractions and percentages, counted headings, a submitted form's action).
// Plain functions, so the sizes and texts are checked without a window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "extensions/ext_action.hpp"
#include "extensions/live_sources.hpp"
#include "extensions/view_records.hpp"
#include "ui/color.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"

namespace vessarin::app::extension_widgets {

namespace ext = vessarin::extensions;

// The theme's roles the renderers draw with, read from the current visuals
// so that they follow the active theme.
struct ThemeRoles {
  ui::Color32 text;
  ui::Color32 strong;
  ui::Color32 weak;
  ui::Color32 selection_fill;
  ui::Color32 selection_stroke;
  ui::Color32 error;
  ui::Stroke outline;  // of non-interactive widgets
  ui::CornerRadii radius;
};
ThemeRoles theme_roles(const ui::Visuals& visuals);

// The theme's accent: the selection stroke, or the selection fill when the
// stroke is fully transparent. Unknown tones, the header tile and the empty
// view's circle use it.
ui::Color32 accent_color(const ui::Visuals& visuals);

// A tone word (trimmed, ASCII letters in any case) as its colour; any other
// word, or none, gives the accent.
ui::Color32 tone_color(std::string_view tone, const ui::Visuals& visuals);
// The colour of a known tone word, nothing for any other.
std::optional<ui::Color32> known_tone_color(std::string_view tone);

// The icon font's glyph for an icon name (trimmed, ASCII letters in any
// case); the puzzle piece for any other name and for none.
char32_t named_icon_glyph(std::string_view name);

// The hover highlight of a clickable row: the selection fill with every
// channel, alpha included, × 0.28.
ui::Color32 hover_fill(ui::Color32 selection_fill);

// What a click on a row does, by its action's kind ("Open in browser", ...).
std::string_view action_hover_text(const ext::ExtAction& action);

// "title  ·  N" (two spaces, a middle dot, two spaces), or the title alone
// when there is nothing to count.
std::string counted_heading(std::string_view title, std::size_t count);

// A table column: the larger of 48 and (width − 8) / columns.
float table_column_width(float width, std::size_t columns);
// A cell of the key-value and card grids: one column below 400 points, else
// floor((width − 8) / 2).
float grid_cell_width(float width);

// The meter's fraction (0..1) by its source; the meter's own value otherwise.
float meter_fraction(const ext::ViewMeter& meter, const ext::WorkbenchSnapshot& facts);
// The fraction as a whole percentage: "25%".
std::string percent_text(float fraction);

// A submitted form's action: its own with {value} and the form's trimmed id
// filled with the typed text, or "refresh-view" when it has none.
ext::ExtAction form_submit_action(const ext::ViewForm& form, std::string_view typed);

}  // namespace vessarin::app::extension_widgets
