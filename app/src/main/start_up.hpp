// The process entry's sequence: update-framework hook, restarter mode,
// per-user folders and the one-time migration, the window options, and the
// window's frame loop with the boot shell (whose App builds the engine).
#pragma once

#include <string>
#include <vector>

#include "ui/toolkit.hpp"

namespace vessarin::app {

inline constexpr float kInitialWidth = 1200;
inline constexpr float kInitialHeight = 800;
inline constexpr float kMinWidth = 720;
inline constexpr float kMinHeight = 540;
inline constexpr int kIconSize = 256;

// The window options from the environment (the on/off switches
// VESSARIN_NATIVE_CHROME / VESSARIN_PERSIST_WINDOW, off when unset) and the icon PNG.
ui::WindowOptions window_options(bool native_chrome, bool persist_window, const ui::RgbaImage& icon);

// Runs the whole process; returns its exit code. `args` are the arguments
// after the program path.
int run_main(const std::vector<std::string>& args);

}  // namespace vessarin::app
