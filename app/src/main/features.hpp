// The window's features, in the one order the App runs them: the logic pass
// takes their steps in this order, and the places they fill draw their
// entries in it (window_api/feature.hpp). Adding a feature is its own folder
// and one line of features.cpp.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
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
class PaletteFeature;
}  // namespace vessarin::command_palette
namespace vessarin::source_control {
class ProjectFiles;
class SourceControlFeature;
}  // namespace vessarin::source_control
namespace vessarin::artifacts_view {
class ArtifactsFeature;
}
namespace vessarin::agents_view {
class AgentsFeature;
}
namespace vessarin::board_tab {
class BoardFeature;
}
namespace vessarin::memory_views {
class MemoryViewsFeature;
}
namespace vessarin::perf_panel {
class PerformanceFeature;
}
namespace vessarin::settings {
struct Settings;
class SettingsFile;
}  // namespace vessarin::settings

namespace vessarin::app {

namespace docks {
struct DockStates;
}
namespace file_tree {
class ExplorerWindow;
class ExplorerFeature;
}  // namespace file_tree
namespace settings_pages {
class CodecPortraitsFeature;
}
namespace extension_dockable {
class ExtensionsFeature;
class ExtensionsViewFeature;
}  // namespace extension_dockable
namespace backup_dialogs {
class BackupFeature;
}
namespace search_tab {
class SearchFeature;
}
namespace skills_tab {
class SkillsFeature;
class CommitWatchFeature;
}  // namespace skills_tab
namespace updates {
class UpdatesFeature;
}
namespace build_cache_tidy {
class BuildCacheTidyFeature;
}
namespace memory_upkeep {
class MemoryUpkeepFeature;
}
namespace project_guide {
class ProjectGuideFeature;
}
namespace learning_dock {
class LearningDockFeature;
}
namespace tours {
class ToursFeature;
}
namespace status_bar {
class StatusBarFeature;
}
class PhoneFeature;
class FeedbackFeature;
class AchievementsFeature;
class SettingsWindowFeature;
class SettingsPagesFeature;
class WelcomeFeature;
class WhatsNewFeature;
class CloneFeature;
class TerminalFeature;
class CloudFeature;
class ConnectPhoneFeature;

// The window's features in their one list, and the handle of each as it was
// added: what the window asks of a feature goes through its handle. A feature
// type the handles do not name cannot be added.
class Features {
 public:
  // Appends `feature` to the list and keeps its handle.
  template <class F>
  F& add(std::unique_ptr<F> feature) {
    F& added = *feature;
    std::get<F*>(handles_) = &added;
    list_.push_back(std::move(feature));
    return added;
  }
  // The feature of type F, or null while it is not in the list (the
  // connect-phone dialog without the phone companion).
  template <class F>
  F* find() const {
    return std::get<F*>(handles_);
  }
  // The feature of type F; one not in the list throws std::logic_error.
  template <class F>
  F& get() const {
    if (F* found = find<F>()) return *found;
    throw std::logic_error("the window has no such feature");
  }
  const std::vector<std::unique_ptr<Feature>>& list() const { return list_; }
  // Stops every feature, the last added first, and lets them go.
  void stop_all();

 private:
  std::vector<std::unique_ptr<Feature>> list_;
  std::tuple<PhoneFeature*, FeedbackFeature*, AchievementsFeature*, SettingsWindowFeature*, SettingsPagesFeature*,
             settings_pages::CodecPortraitsFeature*, extension_dockable::ExtensionsFeature*,
             extension_dockable::ExtensionsViewFeature*, WelcomeFeature*, WhatsNewFeature*, CloneFeature*,
             backup_dialogs::BackupFeature*, file_tree::ExplorerFeature*, TerminalFeature*, search_tab::SearchFeature*,
             artifacts_view::ArtifactsFeature*, agents_view::AgentsFeature*, board_tab::BoardFeature*,
             memory_views::MemoryViewsFeature*, skills_tab::SkillsFeature*, skills_tab::CommitWatchFeature*,
             updates::UpdatesFeature*, CloudFeature*, ConnectPhoneFeature*, build_cache_tidy::BuildCacheTidyFeature*,
             memory_upkeep::MemoryUpkeepFeature*, source_control::SourceControlFeature*,
             project_guide::ProjectGuideFeature*, perf_panel::PerformanceFeature*, command_palette::PaletteFeature*,
             learning_dock::LearningDockFeature*, tours::ToursFeature*, status_bar::StatusBarFeature*>
      handles_{};
};

// Reads the settings file into the App's value again, after a restore
// replaced the file, so the next save keeps what the file now holds.
class SettingsReload {
 public:
  virtual ~SettingsReload() = default;
  virtual void reload_settings() = 0;
};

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
  // values (changed through the SetSettings commands on `commands`), their
  // file (a change asks for the save the frame's save point makes), the
  // backup restore's reload of the file into the App's value, and the
  // window's records of the seam dockables.
  const settings::Settings& settings;
  settings::SettingsFile& settings_file;
  std::shared_ptr<SettingsReload> settings_reload;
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

// Adds the window's features to `features`, in the order the App runs them.
void make_features(const FeatureFacilities& facilities, Features& features);

}  // namespace vessarin::app
