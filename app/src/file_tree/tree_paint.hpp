// The tree's painted pieces: the folder and file icons (shapes, no font
// glyphs) and the colours of the status letters and file kinds.
#pragma once

#include <string_view>

#include "ui/color.hpp"
#include "ui/painter.hpp"

namespace vessarin::app::file_tree {

// The colour of status letter `letter`.
ui::Color32 status_letter_color(char32_t letter);
// The page colour of a file icon for `name` (by the text after its last '.').
ui::Color32 file_icon_color(std::string_view name, bool ignored);
// A folder or a page with a folded corner in the 14 x 16 point box at `origin`.
void draw_tree_icon(const ui::Painter& p, ImVec2 origin, bool is_folder, std::string_view name, bool ignored);

}  // namespace vessarin::app::file_tree
