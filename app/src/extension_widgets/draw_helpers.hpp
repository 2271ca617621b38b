// The drawing steps the part renderers share: text in the sizes and colours
// of the view, wrapped or cut to one line, and rectangles made interactive
// under an id of their own (hover highlight, pointing hand, click).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "extension_widgets/widget_lookups.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "ui/text_layout.hpp"

namespace vessarin::app::extension_widgets::draw {

// The view's text sizes: body text, the small style, monospace.
inline constexpr float kTextSize = 14;
inline constexpr float kSmallSize = 12;
inline constexpr float kMonoSize = 13;
inline constexpr float kHeadingSize = 16;

ui::TextFormat format(ui::Color32 color, float size = kTextSize,
                      const ui::FontFamily& family = ui::FontFamily::proportional());

// A vertical gap of `points`.
void space(float points);

// One line at the cursor, cut with "…" to `width` (not a positive number:
// the available width). Returns its rectangle.
ui::Rect line(std::string_view text, const ui::TextFormat& format, float width = 0);
// The text wrapped to `width` (not a positive number: the available width).
ui::Rect wrapped(std::string_view text, const ui::TextFormat& format, float width = 0);

// The id of `word` and `number` on the current id stack.
ui::WidgetId stack_id(std::string_view word, std::uint64_t number);

struct Hit {
  bool hovered = false;
  bool clicked = false;
};
// Makes `rect` (already laid out) interactive under `id`: clickable or not.
// A clickable one shows the pointing hand while hovered.
Hit interact(ui::WidgetId id, const ui::Rect& rect, bool clickable);

// The available width at the cursor, at least 1.
float available_width();

}  // namespace vessarin::app::extension_widgets::draw
