// The window's features, in the one order the App runs them: the logic pass
// takes their steps in this order, and the places they fill draw their
// entries in it (window_api/feature.hpp). Adding a feature is its own folder
// and one line of features.cpp.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "util/notice_sink.hpp"
#include "window_api/feature.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::engine {
class Engine;
}
namespace vessarin::agent_panel {
class AgentPanel;
}
namespace vessarin::command_palette {
class PaletteWindow;
}
namespace vessarin::source_control {
class ProjectFiles;
}
namespace vessarin::app::file_tree {
class ExplorerWindow;
}

namespace vessarin::settings {
struct Settings;
class SettingsFile;
}  // namespace vessarin::settings

namespace vessarin::app {

namespace docks {
struct DockStates;
}

class PhoneFeature;

// What the App hands the features: each takes only what it names.
struct FeatureFacilities {
  ui::Context ctx;                   // a frame on request, the textures
  CommandList& commands;             // what features ask of the window
  engine::Engine& engine;            // the engine services a feature reads
  const WindowFacts& window;         // the workspace, the centre view, the settings
  NoticeSink notices;                // operator notices from any thread
  agent_panel::AgentPanel& panel;    // the chats, for the features that read them
  std::shared_ptr<PickerGate> pickers;  // the window's one file dialog at a time
  // For the features whose own controls change the operator's settings: the
  // values and their file (a change asks for the save the next logic pass
  // makes), and the window's records of the seam dockables.
  settings::Settings& settings;
  settings::SettingsFile& settings_file;
  docks::DockStates& dock_states;
  // What the command palette lists of the window's own parts, and its files.
  std::shared_ptr<const command_palette::PaletteWindow> palette;
  std::function<bool()> model_usable;   // a model can be used now (asked at most once a second)
  bool whats_new_at_start = false;      // start-up found release notes the operator has not seen
  // The active project's file tree and file index, for source control and the Explorer.
  struct ProjectFiles {
    std::shared_ptr<source_control::ProjectFiles> files;
    std::shared_ptr<file_tree::ExplorerWindow> explorer;
  } project_files;
  // The phone companion (made before the others), for the cloud's relay sessions.
  PhoneFeature* phone = nullptr;
};

std::vector<std::unique_ptr<Feature>> make_features(const FeatureFacilities& facilities);

}  // namespace vessarin::app
