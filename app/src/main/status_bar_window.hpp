// What the status bar reads of the App: source control's state, the active
// project's editor, the theme, the phone feature, the extensions and the
// Performance dock.
#pragma once

#include <memory>

#include "status_bar/status_bar_feature.hpp"

namespace vessarin::app {

class App;

// Reads `app` (which outlives it) whenever the bar asks, on the UI thread.
std::shared_ptr<status_bar::StatusBarWindow> app_status_bar_window(App& app);

}  // namespace vessarin::app
