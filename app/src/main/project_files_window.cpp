/*
 * Gives source control and the Explorer one adapter over the App, passing their calls on to the
 * active project's tree and index or to the shell's error slot. It keeps no project state, so
 * calls for the tree follow whichever project is active at that moment.
 */
#include "main/project_files_window.hpp"

#include "file_tree/explorer_feature.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "main/shell/shell_state.hpp"
#include "system_open/system_open.hpp"
#include "source_control/source_control_feature.hpp"

namespace vessarin::app {

class AppProjectFiles final : public source_control::ProjectFiles, public file_tree::ExplorerWindow {
 public:
  explicit AppProjectFiles(App& app) : app_(app), opener_(NoticeSink::to_channel(app.operator_notices())) {}

  void files_changed() override {
    app_.projects().active_project().file_tree.refresh();
    // Starting again advances the index's generation, so a listing still running from before the
    // change goes stale.
    app_.projects().active_project().file_index.start(app_.projects().file_index_services());
  }
  file_tree::FileTree& file_tree() override { return app_.projects().active_project().file_tree; }
  const file_tree::FileTree& file_tree() const override { return app_.projects().active_project().file_tree; }
  std::optional<std::string>& open_notice() override { return app_.shell_.file_open_error; }
  std::optional<std::string> open_with_system(const stdfs::path& path) override {
    return opener_.open_with_system(path);
  }
  bool refuses_opener(const stdfs::path& path) const override { return is_executable_file(path); }

 private:
  App& app_;
  const SystemOpener opener_;
};

FeatureFacilities::ProjectFiles app_project_files_window(App& app) {
  // Both interface pointers share this object, which lives until the last of them is released.
  auto both = std::make_shared<AppProjectFiles>(app);
  return FeatureFacilities::ProjectFiles{both, both};
}

}  // namespace vessarin::app
