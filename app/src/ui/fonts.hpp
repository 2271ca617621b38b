// The fonts the toolkit starts with: a proportional font at a few sizes (from
// the system's font folders; ImGui's built-in font when none is found).
#pragma once

#include <imgui.h>

namespace vessarin::ui {

// Adds the start fonts to the current ImGui context's atlas (before its first
// frame). The first size becomes the default font.
void load_start_fonts();

// The loaded proportional font best suited to draw at `size` points (the
// smallest at least that size, else the largest); draw with it at `size`.
ImFont* proportional_font(float size);

}  // namespace vessarin::ui
