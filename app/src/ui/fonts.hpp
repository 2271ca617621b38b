// The fonts the toolkit starts with: a proportional font at a few sizes (from
// the system's font folders; ImGui's built-in font when none is found). The
// atlas is built off the UI thread while the window opens.
#pragma once

#include <imgui.h>

#include <memory>
#include <utility>
#include <vector>

namespace vessarin::ui {

struct StartFonts {
  std::unique_ptr<ImFontAtlas> atlas;           // built, texture data ready
  std::vector<std::pair<float, ImFont*>> sizes;  // point size -> font in the atlas
};

// Builds the start fonts into a fresh atlas. Needs no ImGui context, so it may
// run on any thread before the context exists; the first size is the default.
StartFonts build_start_fonts();

// Makes `fonts` the ones proportional_font() chooses from (UI thread).
void install_start_fonts(const StartFonts& fonts);

// The loaded proportional font best suited to draw at `size` points (the
// smallest at least that size, else the largest); draw with it at `size`.
ImFont* proportional_font(float size);

}  // namespace vessarin::ui
