// The status bar's drawing: the strip's left group (branch, the spinner of a
// project being prepared, changed files, ahead and behind, the extensions'
// items) and its right group laid out from the right edge inwards (clock,
// performance readout, the editor's language, language server, caret and
// unsaved marker, the phone chip), with the painted glyphs and chips they
// use. It draws what it is given and answers what was clicked; the feature
// (status_bar_feature.hpp) carries the clicks out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "status_bar/status_inputs.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace vessarin::app::status_bar {

enum class StatusGlyph : std::uint8_t { Branch = 0, Phone = 1, Warning = 2, ArrowDown = 3, ArrowUp = 4 };
inline constexpr float kGlyphLineWidth = 1.35f;

// One of the five glyphs in `box`, lines 1.35 points wide in `colour`.
void paint_status_glyph(const ui::Painter& painter, const ui::Rect& box, StatusGlyph glyph, ui::Color32 colour);

struct ChipResponse {
  ui::Rect rect;
  bool hovered = false;
  bool clicked = false;
};
// A glyph and a text (12 points) in a (text width + 18) × 18 box at the cursor.
ChipResponse status_chip(ui::Context& ctx, const char* id, StatusGlyph glyph, std::string_view text,
                         ui::Color32 colour, bool clickable, bool highlight);
// A plain label at 11.5 points.
ChipResponse status_label(ui::Context& ctx, const char* id, std::string_view text, ui::Color32 colour,
                          bool clickable = false, float size = 11.5f);

// Everything one frame of the bar shows, resolved.
struct StatusBarContent {
  StatusInputs inputs;
  bool preparing = false;
  std::vector<ExtensionStatusItem> items;
  std::string clock;
  std::string clock_hover;
  Readout readout;
  PhoneChip phone;
};

enum class StatusClick : std::uint8_t { None, Branch, Readout, Phone, Extension };
struct StatusBarResult {
  StatusClick click = StatusClick::None;
  std::size_t extension = 0;  // the clicked item's index in `items`
  float left_end = 0;          // where the left group ended (screen x)
  std::size_t right_items = 0;  // right-group items that found room
};

// While the window has focus: a repaint when the minute on the clock changes.
void request_clock_repaint(ui::Context& ctx, std::time_t now, bool focused);

// Draws the bar's content over the available region of the current panel.
StatusBarResult draw_status_bar(ui::Context& ctx, const StatusBarContent& content);

}  // namespace vessarin::app::status_bar
