// The texts the chat's views draw outside their rows: the empty-state block
// of a list with nothing in it, and a one-line text cut with an ellipsis.
// The panel's own lists draw them too (agent_panel/parts/panel_helpers.hpp). They
// keep no state.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

// A centred column: the glyph at 22 points in the accent, the title at 15
// points and the hint at 11.5 points, with the list's usual spacing.
void draw_empty_state(ui::Context& ctx, char32_t glyph, std::string_view title, std::string_view hint);

// One line of `text` in the current font at screen position `pos`, cut with
// an ellipsis at `right`; nothing is laid out. Returns the text's full size.
ImVec2 draw_cut_text(ImVec2 pos, float right, const std::string& text, ui::Color32 color);

}  // namespace vessarin::agent_panel
