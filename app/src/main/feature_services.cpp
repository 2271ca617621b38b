/*
 * Builds the service bundles through which features reach the window, the engine and the system.
 * The functions only gather: they resolve the user's folders, take shared objects from the engine
 * or the FeatureFacilities, and wrap window calls in small adapter classes. Those bundles with
 * dialogs are given the caller's PickerGate, so that their dialogs take turns. Background jobs go
 * to the one global BlockingPool.
 */
#include "main/feature_services.hpp"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_portrait_wells.hpp"
#include "engine/engine.hpp"
#include "main/shell/folder_watchers.hpp"
#include "main/projects/workspace_open.hpp"
#include "platform/machine_name.hpp"
#include "settings/settings.hpp"
#include "settings/user_files.hpp"
#include "system_open/system_open.hpp"
#include "util/blocking_pool.hpp"
#include "util/env.hpp"
#include "util/version.hpp"

namespace vessarin::app {

namespace {

// The extensions' side of the window: watchers that wake the frame, the agent
// panel's notice line, the openers, the blocking pool.
class ExtensionsWindowSide final : public extension_dockable::ExtensionsWindow {
 public:
  // The panel is kept by reference and must outlive this object, which the features hold through a
  // shared pointer. The trace switch is read once here, so a later change of the variable has no
  // effect.
  ExtensionsWindowSide(ui::Context ctx, agent_panel::AgentPanel& panel, SystemOpener opener)
      : ctx_(std::move(ctx)),
        panel_(panel),
        opener_(std::move(opener)),
        trace_(env::text("VESSARIN_IDLE_TRACE").has_value()) {}
  std::unique_ptr<git::DebouncedWatcher> watch(const stdfs::path& root,
                                               std::shared_ptr<std::atomic<bool>> changed) override {
    // The watcher is given the caller's flag together with the context, so a change can both be
    // recorded and wake the frame.
    return start_folder_watcher(root, std::move(changed), ctx_, trace_);
  }
  void set_notice(std::string text) override { panel_.set_notice(std::move(text)); }
  std::optional<std::string> open_link(std::string_view target) override { return opener_.open_external_link(target); }
  // The qualifier is needed: inside the class the plain name finds this method, which would then
  // call itself without end.
  bool opens_externally(const stdfs::path& path) override { return app::opens_externally(path); }
  std::optional<std::string> open_with_system(const stdfs::path& path) override {
    return opener_.open_with_system(path);
  }
  // The job runs on a pool thread, possibly after the caller has returned, so what it captures
  // must still be alive then.
  void post(std::function<void()> job) override { BlockingPool::global().post(std::move(job)); }

 private:
  ui::Context ctx_;
  agent_panel::AgentPanel& panel_;
  const SystemOpener opener_;
  bool trace_;
};

}  // namespace

// Takes the engine and the gate alone, not the whole FeatureFacilities. The roster is the engine's
// shared one, so the view does not work on a copy of its own.
agents_view::AgentsServices agents_services(engine::Engine& engine, std::shared_ptr<PickerGate> pickers) {
  agents_view::AgentsServices services;
  services.roster = engine.shared_roster();
  services.picker = agents_view::system_image_picker();
  services.pickers = std::move(pickers);
  services.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  return services;
}

settings_pages::CodecPortraitsServices codec_portraits_services(const FeatureFacilities& f) {
  settings_pages::CodecPortraitsServices services;
  // The wells are built on the panel's own roster cache, which ties them to the agent panel passed
  // in.
  services.wells = agent_panel::panel_portrait_wells(f.panel.roster_cache);
  services.portraits_dir = settings::portraits_dir(settings::UserFolders::for_user());
  services.chooser = widgets::system_file_chooser();
  services.pickers = f.pickers;
  services.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  return services;
}

namespace {

// The window's side of the backup feature: the system's, with the system's
// opener, and a restored settings.json read again so the next save keeps it.
class WindowBackupBackend final : public backup_dialogs::SystemBackupBackend {
 public:
  WindowBackupBackend(std::shared_ptr<SettingsReload> settings, SystemOpener opener)
      : settings_(std::move(settings)), opener_(std::move(opener)) {}
  std::optional<std::string> open_folder(const stdfs::path& folder) override { return opener_.open_with_system(folder); }
  // Dereferenced without a test, so the reload object must not be null. Holding it as a shared
  // pointer keeps it alive as long as this backend.
  void settings_restored() override { settings_->reload_settings(); }

 private:
  const std::shared_ptr<SettingsReload> settings_;
  const SystemOpener opener_;
};

}  // namespace

backup_dialogs::BackupServices backup_services(const FeatureFacilities& f) {
  backup_dialogs::BackupEnvironment environment;
  environment.config_dir = settings::settings_dir(settings::UserFolders::for_user());
  environment.global_brain_root = f.engine.global_brain();
  environment.app_version = version();
  environment.machine = platform::machine_name();
  std::error_code ec;
  // On Linux this link names the running executable. The error_code form does not throw, so where
  // the link cannot be read the program is left unset and the backup services are still built.
  if (auto program = stdfs::read_symlink("/proc/self/exe", ec); !ec) environment.program = program;
  backup_dialogs::BackupServices services;
  // The environment is moved from here, so its fields must be filled in before this line.
  services.environment = std::move(environment);
  services.picker = system_folder_picker();
  services.pickers = f.pickers;
  services.backend = std::make_shared<WindowBackupBackend>(f.settings_reload, SystemOpener(f.notices));
  return services;
}

extension_dockable::ExtensionsServices extensions_services(const FeatureFacilities& f) {
  extension_dockable::ExtensionsServices services;
  services.global_root = settings::global_extensions_dir(settings::UserFolders::for_user());
  services.window = std::make_shared<ExtensionsWindowSide>(f.ctx, f.panel, SystemOpener(f.notices));
  services.mcp_servers = f.engine.mcp_servers();
  // A plain pointer into the engine, which shares no ownership: the engine must outlive whatever
  // uses these services.
  services.mcp_connections = &f.engine.mcp_connections();
  services.stores_settings = true;
  services.chooser = widgets::system_file_chooser();
  services.pickers = f.pickers;
  return services;
}

}  // namespace vessarin::app
