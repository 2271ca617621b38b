// The stable colour drawn from a name: the panel's project and agent
// badges and the dispatch cards take the same hue for the same name.
#pragma once

#include <string_view>

#include "ui/color.hpp"

namespace vessarin::widgets {

// A colour that stays the same for the same text: the FNV-1a hash of the
// UTF-8 bytes picks the hue (77 for an empty text), saturation 0.58 and value
// 0.85, encoded to sRGB; alpha 255.
ui::Color32 name_hue_color(std::string_view text);

}  // namespace vessarin::widgets
