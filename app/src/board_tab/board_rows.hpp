// The small drawing helpers every board view shares: the section heading
// and the plain button whose click the view turns into a board action.
// The texts they show come from the board model (board/board_text.hpp).
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The board model the views draw is the engine's `board::BoardTab`, one per open project in its `ProjectSession`;
// the Kanban rows (tool_cards/mission_column.hpp) write the board's own `board::BoardAction`.
#pragma once

#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::board_tab {

// Muted grey-green of section headings.
inline constexpr ui::Color32 kSectionHeadingColor = ui::Color32::rgb(0x9F, 0xB0, 0xAA);

// 2 points of space, the text as a label in the heading colour, 1 point of
// space.
void section_heading(ui::Context& ctx, std::string_view text);
// A button with the text; true when it was clicked this frame.
bool button_clicked(ui::Context& ctx, std::string_view text);

}  // namespace vessarin::board_tab
