// What the command palette reads of the App: the names the window gives its
// settings pages and side-bar views, its themes and extensions, and the
// active project's files (the file index and the editor's recent files).
#pragma once

#include <memory>

#include "command_palette/palette_feature.hpp"

namespace vessarin::app {

class App;

// Reads `app` (which outlives it) whenever the palette asks, on the UI thread.
std::shared_ptr<const command_palette::PaletteWindow> app_palette_window(App& app);

}  // namespace vessarin::app
