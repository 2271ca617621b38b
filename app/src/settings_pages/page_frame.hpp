// What every settings page is built from: the page frame (its heading and
// the spacing between sections), the section frame with its title, the
// setting row that puts a label and its help text beside (or above) one
// control, and the small controls the rows share (a check box, a choice
// between two values), and the sink a page hands its changed sections to.
// None of them keeps anything between frames.
// The area's pages are built from these; General's codec portraits, fitted and stored off the frame, are
// `codec_portraits.hpp`.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/sections.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace vessarin::app::settings_pages {

// Where a page hands back a section it changed, whole: the window stores it
// (its SetSettings command) and saves once at the frame's save point. Every
// page that edits settings takes one, whichever sections it edits.
using SectionSink = std::function<void(settings::SectionValue)>;

// The page's vertical item spacing, the heading's size and the gap after it,
// the gap after each section and at the end of the page.
inline constexpr float kPageItemSpacing = 6;
inline constexpr float kHeadingSize = 15;
inline constexpr float kAfterHeading = 8;
inline constexpr float kAfterSection = 12;
inline constexpr float kPageEnd = 4;
// Body text and small text (help texts, notes, section titles), points.
inline constexpr float kRowText = 14;
inline constexpr float kSmallText = 12;

// One page: `heading` in 15 point strong text and 8 points below it (none:
// the page draws its own, as the Phone page does), then `body`, then 4
// points, all with 6 points between items.
void draw_page_frame(ui::Context& ctx, std::optional<std::string_view> heading, const std::function<void()>& body);

// One section: its title in small strong weak text, then `body` in an
// outlined frame (12/8 margins, radius 6, no fill) as wide as the space,
// with 8 points between its items; 12 points follow it. The variant returns
// what the body returned (whether anything changed).
void section_frame(ui::Context& ctx, std::string_view title, const std::function<void()>& body);
bool section_frame_changed(ui::Context& ctx, std::string_view title, const std::function<bool()>& body);

// The row is laid out side by side from this width of the region on.
inline constexpr float kWideRowFrom = 360;
// The label column's widest: max(0.58 x width, 160).
float setting_label_column_width(float width);

// Where the last setting_row put its parts (screen points).
struct SettingRowLayout {
  bool wide = false;
  float width = 0;        // the region's width W
  float label_limit = 0;  // the label column's widest (wide rows)
  ui::Rect label;         // the label and the help text as drawn
  ui::Rect control;       // the control as drawn
};

// Where a page drew its controls this frame, by name (for the window's
// tests and the frame report's readers).
using ControlRects = std::vector<std::pair<std::string, ui::Rect>>;

// Draws the label (strong) and the help text (small, weak, wrapping; none:
// no line at all), and runs `control` exactly once in its place: at the
// right end of the row when the region is at least 360 wide, below the
// label after 4 points otherwise.
void setting_row_frame(ui::Context& ctx, std::string_view label, std::optional<std::string_view> help,
                       const std::function<void()>& control, SettingRowLayout* layout = nullptr);

// The row with a control that returns a value (usually "changed"): the
// row's result is the control's.
template <class Control>
auto setting_row(ui::Context& ctx, std::string_view label, std::optional<std::string_view> help, Control&& control,
                 SettingRowLayout* layout = nullptr) {
  using Result = decltype(control());
  std::optional<Result> result;
  setting_row_frame(ctx, label, help, [&] { result.emplace(control()); }, layout);
  if (!result) throw std::logic_error("setting_row always runs the control closure");
  return std::move(*result);
}

// A check box without text bound to `value`; true in the frame it toggles.
// `hover`: its hover text.
bool setting_checkbox(ui::Context& ctx, std::string_view id, bool& value, std::string_view hover = {});

// A wrapping group of two selectable labels 4 points apart, the current
// value's drawn selected, the pointing hand over either. Clicking the other
// value's label stores it and answers true; clicking the current one does
// nothing. Returns the index clicked to a new value, or none.
std::optional<std::size_t> segment_option_index(ui::Context& ctx, std::string_view id, std::size_t current,
                                                const std::array<std::string_view, 2>& labels);

template <class T>
bool ui_segment_option(ui::Context& ctx, std::string_view id, T& current,
                       const std::array<std::pair<T, std::string_view>, 2>& options) {
  const std::size_t at = current == options[0].first ? 0 : current == options[1].first ? 1 : 2;
  const auto picked = segment_option_index(ctx, id, at, {options[0].second, options[1].second});
  if (!picked) return false;
  current = options[*picked].first;
  return true;
}

// Text in `size` points, wrapping in the available width.
void page_text(std::string_view text, float size, ui::Color32 colour, bool strong = false);
// A vertical gap of `height` points.
void page_gap(float height);

}  // namespace vessarin::app::settings_pages
