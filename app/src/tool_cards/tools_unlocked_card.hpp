// The card of LoadTools: the unlocked groups as a title with the total
// count and one row of tool chips per group; a reply without groups (the
// tools were already unlocked) as one note.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ui/context.hpp"

namespace vessarin::tool_cards {

struct UnlockedToolGroup {
  std::string_view label;
  std::vector<std::string_view> tools;
  std::size_t count = 0;
};

// Groups ‘label (ToolA, ToolB)’ read from the start of the text.
std::vector<UnlockedToolGroup> parse_unlocked_groups(std::string_view text);

void draw_tools_unlocked_card(ui::Context& ctx, std::string_view result_text);

}  // namespace vessarin::tool_cards
