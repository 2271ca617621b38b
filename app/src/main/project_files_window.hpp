// What source control and the Explorer reach of the App: the active
// project's file tree and file index (the project's record is the window's),
// and the notice a failed open left under the tree's header.
#pragma once

#include "main/features.hpp"

namespace vessarin::app {

class App;

// One object over `app` (which outlives it), seen through both interfaces;
// read and changed on the UI thread only.
FeatureFacilities::ProjectFiles app_project_files_window(App& app);

}  // namespace vessarin::app
