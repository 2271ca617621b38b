// The row a done mission's card opens its completion with: "Complete" with
// the summary as its tooltip, when it was completed, the XP and level-up
// chips and the memory counts. The transcript's progression card draws its
// chips with the same `xp_chip`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat_text/notice_records.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

// A chip: the icon and the text in `colour` on its 10 % fill inside its
// 42 % stroke, cut to at most 240 points (at least 96).
ui::Rect xp_chip(ui::Context& ctx, char32_t icon, std::string_view text, ui::Color32 colour);

// The completion row at the cursor; without a completion only "Complete"
// and the XP chips.
void draw_mission_completion_row(ui::Context& ctx, ui::Color32 colour,
                                 const vessarin::chat_text::MissionCompletionInfo* completion, std::uint32_t xp,
                                 std::size_t level_ups, ui::Color32 chip_colour);

}  // namespace vessarin::agent_panel
