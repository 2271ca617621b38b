// Small helpers the agent panel shares with the rest of the window: the
// stable colour and the initials drawn from a name, a colour as hex text,
// menus as wide as their longest entry, the empty-state block of lists, small
// weak notes and one-line texts cut with an ellipsis.
// They keep no state.
#pragma once

#include <imgui.h>

#include <span>
#include <string>
#include <string_view>

#include "chat_view/view_text.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "widgets/menu_fit.hpp"
#include "widgets/name_colour.hpp"

namespace vessarin::agent_panel {

// The stable colour of a name (widgets/name_colour.hpp, shared with the
// dispatch cards).
using widgets::name_hue_color;

// Up to two characters for a badge: the first characters of the first two
// words (words split at space, "-", "." and "_"), or the first two of a lone
// word; only ASCII a-z are upper-cased; "?" when there is no word.
std::string name_initials(std::string_view text);

// "#rrggbb" in lower-case hex; alpha is not written.
std::string color_to_hex(ui::Color32 color);

// Menus as wide as their longest entry (widgets/menu_fit.hpp, shared with
// the other views).
using widgets::fit_width_between;
using widgets::set_width_to_fit;
using widgets::set_width_to_fit_between;

// The empty-state block of lists and the line cut with an ellipsis are the
// chat view's (chat_view/view_text.hpp), shared with the panel's lists.

// A note in the 11-point proportional font and the weak text colour, wrapped
// at `wrap_pos_x` (window-local, as ImGui::PushTextWrapPos takes it; 0: the
// content region's right edge).
void draw_small_weak(const ui::Context& ctx, const char* text, float wrap_pos_x = 0);

}  // namespace vessarin::agent_panel
