// The tiny widgets of transcript rows: a monospace row label, a code line, a
// small spinner, the fifteen-point activity glyphs, the curve of connector
// lines, the pulsing colour of live rows and the dismiss button.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::widgets {

// The transcript's text styles until the conversation pane sets them from the
// chat font: the small style is the body size less 2 (at least 8).
float small_text_size();
ImFont* small_font(bool monospace);

// One line in the small monospace style, selectable, cut to the row's width
// (never wrapped), so each row of a virtualised list is one line high.
void add_mono_row_label(ui::Context& ctx, std::string_view text, ui::Color32 color);

// A wrapping line of code (small monospace; strong draws it twice offset by a
// pixel) at the whole available width, with break opportunities every 48
// characters of a long run. Selectable.
void draw_code_line(ui::Context& ctx, std::string_view text, ui::Color32 color, bool strong);

// A 13-point spinner (a rotating arc) in the colour; asks for its next frame.
void add_small_spinner(ui::Context& ctx, ui::Color32 color);

// The activity glyphs: 0 magnifier, 1 pencil, 2 bolt, 3 target, 4 page,
// 5 two rings, 6 asterisk, 7 box with leader lines.
inline constexpr std::uint8_t kActivityGlyphCount = 8;
// Reserves a 15 × 15 square (hover sensing) and draws the glyph in it. A
// number outside 0..7 draws nothing in the reserved square.
void paint_activity_glyph(ui::Context& ctx, std::uint8_t glyph, ui::Color32 color);

// Appends B(t) for t = 1/6 … 6/6 of the quadratic Bézier p0, p1, p2 (p0 itself
// is not appended; the last point is p2).
void push_quadratic_curve(std::vector<ImVec2>& points, ImVec2 p0, ImVec2 p1, ImVec2 p2);

// The colour × k with k = (sin(4.2 t) × 0.5 + 0.5) × 0.5 + 0.5 on the toolkit
// clock t, alpha 255 × k; asks for a repaint after 50 ms with keyboard focus,
// 125 ms without.
ui::Color32 pulse_color(ui::Context& ctx, ui::Color32 color);
// The factor k of pulse_color at time t (seconds).
float pulse_factor(double t);

// A small button showing the close icon with the hover text "Dismiss"; a
// click sets `dismissed`.
void draw_dismiss_button(ui::Context& ctx, bool& dismissed);

}  // namespace vessarin::widgets
