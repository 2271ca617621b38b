// Parts the App keeps together, each one field of it: the seam dockables,
// the environment's switches, screenshot mode, the agents' editor snapshot and
// a View report's artifact lookup.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "editor_bridge/editor_intelligence.hpp"
#include "main/docks/dock_pass.hpp"
#include "main/screenshot_mode.hpp"

namespace vessarin::editor::intel {
class EditorSnapshotRefresher;
}

namespace vessarin::app {

namespace stdfs = std::filesystem;

// The seam dockables' states (the built-ins by slot, kept by the docks
// pass), the dockables' settings tab and the debug dock.
struct AppDocks {
  docks::DockStates states;
  docks::DockablesSettingsTab settings_tab;
  docks::DebugDock debug;
};

// VESSARIN_IDLE_TRACE; VESSARIN_NATIVE_CHROME (the system's title bar and
// edges); VESSARIN_SIDEBAR_DEBUG: the side bar's last width printed.
struct AppSwitches {
  bool idle_trace = false;
  bool native_chrome = false;
  std::optional<float> sidebar_debug_width;
};

// VESSARIN_SHOT's picture and the screenshot mode that takes it.
struct AppShot {
  std::optional<stdfs::path> path;
  std::optional<ScreenshotMode> mode;
};

// The editor's snapshot for the agents and the bridge over it, made before
// the engine, which holds the bridge; the refresh (with the symbol cache,
// UI thread only) replaces the snapshot in every logic pass.
struct AppEditorSnapshot {
  std::shared_ptr<editor_bridge::SharedEditorSnapshot> snapshot;
  std::shared_ptr<const editor_bridge::EditorIntelligence> intelligence;
  std::unique_ptr<editor::intel::EditorSnapshotRefresher> refresh;
};

// A View report's read of the project's artifacts, answered on the pool:
// the project, what the board handed, and the report's body file when it
// is an artifact id that has one.
struct ReportLookup {
  std::filesystem::path workspace;
  std::string payload;
  std::optional<std::filesystem::path> path;
};

}  // namespace vessarin::app
