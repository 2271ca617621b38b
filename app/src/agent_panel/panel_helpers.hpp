// Small helpers the agent panel shares with the rest of the window: the
// stable colour and the initials drawn from a name. They keep no state.
#pragma once

#include <string>
#include <string_view>

#include "ui/color.hpp"

namespace vessarin::agent_panel {

// A colour that stays the same for the same text: the FNV-1a hash of the
// UTF-8 bytes picks the hue (77 for an empty text), saturation 0.58 and value
// 0.85, encoded to sRGB; alpha 255.
ui::Color32 name_hue_color(std::string_view text);

// Up to two characters for a badge: the first characters of the first two
// words (words split at space, "-", "." and "_"), or the first two of a lone
// word; only ASCII a-z are upper-cased; "?" when there is no word.
std::string name_initials(std::string_view text);

}  // namespace vessarin::agent_panel
