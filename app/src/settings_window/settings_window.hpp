// The settings window's frame: a floating window with the title strip, the
// list of categories on the left and the selected category's page on the
// right in a scroll area, and a bottom row with "Close". What a page holds is
// drawn by the page entry it is given; the frame only chooses the category
// and closes the window. The chosen category is the caller's and outlives
// the window: reopening shows the category last chosen, while the window's
// position is forgotten on every close.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ui/context.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::app {

// One row of the category list.
struct SettingsCategoryRow {
  SettingsCategory category = SettingsCategory::General;
  char32_t icon = 0;
  std::string_view label;
};

// The rows in display order (Account & Cloud before Phone).
const std::array<SettingsCategoryRow, 9>& settings_category_rows();
const SettingsCategoryRow& settings_category_row(SettingsCategory category);

// The window's id (its position memory) and its sizes, in points.
inline constexpr std::string_view kSettingsWindowId = "settings_window";
inline constexpr float kSettingsDefaultWidth = 680;
inline constexpr float kSettingsMinWidth = 640;
inline constexpr float kSettingsMaxWidth = 760;
inline constexpr float kSettingsBodyHeight = 452;
inline constexpr float kSettingsListWidth = 164;
inline constexpr float kSettingsCategoryRowHeight = 26;

// The window's greatest height on a screen `screen_height` points high: the
// screen less 16 points, never below 400.
float settings_max_height(float screen_height);

// "{}  Settings" with the gear glyph.
std::string settings_window_title();

// Where a frame of the window drew its parts (screen points).
struct SettingsWindowLayout {
  bool shown = false;
  ui::Rect window;
  ui::Rect body;  // the row of the list and the page column
  ui::Rect list;
  ui::Rect page;
  std::array<ui::Rect, 9> rows{};  // the category rows, in display order
  ui::Rect close;                  // the "Close" button
};

// Draws the page of a category inside the page column's scroll area.
using SettingsPageDraw = std::function<void(ui::Context& ctx, SettingsCategory category)>;

// One frame of the window while `open`. The list shows the rows of `listed`
// (every row when it is empty) in the list's order; a category that is not
// listed is replaced by the first listed one. A click on a row makes its
// category `category`. Escape pressed anywhere this frame, "Close" or the
// strip's X clear `open` in this frame (and forget the window's position).
SettingsWindowLayout draw_settings_window(ui::Context& ctx, bool& open, SettingsCategory& category,
                                          const SettingsPageDraw& page,
                                          std::span<const SettingsCategory> listed = {});

}  // namespace vessarin::app
