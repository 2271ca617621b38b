// Colours and small drawing helpers the board's views share (Kanban, the
// mission list, the details card and its settings).
#pragma once

#include <string>
#include <string_view>

#include "board/board_tab.hpp"
#include "ui/color.hpp"

namespace vessarin::board_tab {

inline constexpr ui::Color32 kCyan = ui::Color32::rgb(0x5A, 0xD1, 0xE6);
inline constexpr ui::Color32 kGreen = ui::Color32::rgb(0x39, 0xD9, 0x8A);
inline constexpr ui::Color32 kAmber = ui::Color32::rgb(0xFF, 0xB4, 0x54);
inline constexpr ui::Color32 kRed = ui::Color32::rgb(0xFF, 0x6B, 0x6B);
inline constexpr ui::Color32 kMuted = ui::Color32::rgb(0x9F, 0xB0, 0xAA);

// The column's colour (its label is brain::rpg::board_column_display_name).
ui::Color32 column_color(board::BoardColumn column);
std::string_view column_label(board::BoardColumn column);

// A mission text as the fonts can draw it.
std::string shown(std::string_view text);
// A label in a colour.
void colored_text(ui::Color32 color, std::string_view text);
// A label in the weak text colour.
void weak_text(std::string_view text);

}  // namespace vessarin::board_tab
