// Text pieces the tool cards and the widgets built from them share: one label
// in a given size, family and colour that wraps, cuts itself with "…" or runs
// on, taking its measured space as one item (so hover tests apply to it).
#pragma once

#include <string>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"

namespace vessarin::widgets {

enum class TextFit { Extend, Wrap, Truncate };

struct CardText {
  float size = 13;
  ui::FontFamily family;
  ui::Color32 color;
  TextFit fit = TextFit::Extend;
  // The interface fonts have one face: strong text is drawn once more a
  // point to the right, italic text is slanted (ui::slant_painted_galley).
  bool strong = false;
  bool italic = false;
};

// Draws the label at the cursor and returns its rectangle. Wrap and Truncate
// use the available width (at least 1 point).
ui::Rect card_label(std::string_view text, const CardText& style);

// A horizontal separator line `width` points long (not a positive number:
// the available width) in the non-interactive widget's stroke.
void card_separator(const ui::Visuals& visuals, float width);

// The tooltip of the last item while it is hovered. A tooltip window is
// measured on its first frame and shown on the next, so the frame it first
// appears asks for that next frame (an idle window would not draw it).
void hover_tooltip(ui::Context& ctx, std::string_view key, std::string_view text);
// The same for a region whose hover the caller tests.
void tooltip_while(ui::Context& ctx, std::string_view key, bool hovered, std::string_view text);

// The content of a hover tooltip that shows one text: a label wrapping at
// the toolkit's tooltip width (30 font sizes). Called between the tooltip's
// begin and end.
void draw_text_tooltip(ui::Context& ctx, std::string_view text);

// The colour of strong text: the active widget's foreground.
ui::Color32 strong_text_color(const ui::Visuals& visuals);

// The UTF-8 text of one code point.
std::string glyph_text(char32_t code_point);

// A glyph, two spaces and the text: one label for the toolkit's buttons and
// headings.
std::string glyph_label(char32_t glyph, std::string_view text);

}  // namespace vessarin::widgets
