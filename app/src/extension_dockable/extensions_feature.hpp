// The installed extensions and their host as one window feature: the
// per-user extensions folder and its watcher, the list read from it and from
// the open project (replaced whole by every scan), the side bar's open
// extension view and the host that carries out the extensions' actions.
//
// Its logic step rescans when the per-user folder's watcher raised its flag
// or the project's manifests changed on disk (the flag is taken first, so a
// change during the scan raises it again for one more). The scan is a job:
// the project's manifests are looked at by it at most once a second and read
// again when their time moved or a scan was asked; the list is replaced when
// its answer is taken. The manager's disk work (New, Samples, Install zip,
// Share, Uninstall) is a job too, noticed on its answer. The step then takes the
// host's steps every frame, whether or not the agent panel is shown, so
// loads go on while it is hidden. A project extension's terminal command is
// handed to the window as `cmd::RunInTerminal`; views, status-bar items and
// the palette run actions through `cmd::RunExtensionAction`.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The extensions feature (this header): the scans, the side bar's open extension view (`ExtensionViewChoice` in the
// registry) and one host per window, `ExtensionHost` (`extension_host.hpp`): `run_command` (web links through the
// window's link opener, documents through the system opener, other files by `cmd::OpenFile`, panels by
// `cmd::ShowPanel`, the board's selection by `cmd::SelectBoardItem`), the data loads of `refresh_extension_view`
// (read through `brain::read_inside` within the extension's folder), the view data cache and the form store, both
// emptied when the workspace changes. What the host needs of the window is the typed interface `HostWindow`;
// `draw_hosted_view` (`hosted_view.hpp`) is how the side bar's extension panel and the dock show a view, the
// returned action run with `run_command`. The Extensions dock (`extension_docks.hpp`: one entry per dock view,
// registered with the docks pass), the manager's controls with `ExtensionsFeature::apply_manager_requests`
// (`extensions_manager.hpp`) and the side bar's Extensions view (`extensions_view.hpp`) live here too; the feature
// registers that view and the side bar's extension views (`ExtensionSideBarViews`).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension_dockable/extension_docks.hpp"
#include "extension_dockable/extension_host.hpp"
#include "extension_dockable/extensions_manager.hpp"
#include "extension_widgets/workbench_snapshot.hpp"
#include "extensions/loader.hpp"
#include "widgets/file_chooser.hpp"
#include "window_api/feature.hpp"

namespace vessarin::git {
class DebouncedWatcher;
struct GitStatusSnapshot;
}  // namespace vessarin::git
namespace vessarin::agent::mcp_client {
class McpConnections;
}
namespace vessarin::settings {
struct Settings;
class SettingsFile;
}  // namespace vessarin::settings

namespace vessarin::app::extension_dockable {

// What the feature asks of the window: a watcher on a folder's tree, the
// agent panel's one-line notice, the openers, and the blocking pool. Shared
// with the host's workers, which may call the openers and the pool.
class ExtensionsWindow {
 public:
  virtual ~ExtensionsWindow() = default;
  // Starts a watcher on a folder's tree that raises `changed` and asks for
  // a frame; none when it cannot be made.
  virtual std::unique_ptr<git::DebouncedWatcher> watch(const stdfs::path& root,
                                                       std::shared_ptr<std::atomic<bool>> changed) = 0;
  // Replaces the agent panel's one-line notice.
  virtual void set_notice(std::string text) = 0;
  // The window's link opener (http, https, mailto) and the system opener,
  // each answering the refusal or failure text.
  virtual std::optional<std::string> open_link(std::string_view target) = 0;
  virtual bool opens_externally(const stdfs::path& path) = 0;
  virtual std::optional<std::string> open_with_system(const stdfs::path& path) = 0;
  // Runs a job on the blocking pool.
  virtual void post(std::function<void()> job) = 0;
};

// What the feature takes from the window and the engine. The MCP list and
// connections are the engine's, which outlives the host's workers (the
// feature stops them first).
struct ExtensionsServices {
  // The per-user extensions folder (made when missing); none: only the
  // project's are read.
  std::optional<stdfs::path> global_root;
  std::shared_ptr<ExtensionsWindow> window;
  std::shared_ptr<const tools::McpServerList> mcp_servers;
  agent::mcp_client::McpConnections* mcp_connections = nullptr;
  // Whether the manager's switches and uninstalls change the switched-off
  // list: each frame's changes reach the window as its extensions section
  // (a SetSettings command), which the window stores and saves. False: the
  // list is only read.
  bool stores_settings = false;
  // The window's file dialog and its turn-taking (Install zip, Share); none:
  // those two ask nothing.
  std::shared_ptr<widgets::FileChooser> chooser;
  std::shared_ptr<PickerGate> pickers;
};

class ExtensionsFeature final : public Feature {
 public:
  ExtensionsFeature(ExtensionsServices services, CommandList& commands, const WindowFacts& window, ui::Context ctx);
  ~ExtensionsFeature() override;
  std::string_view name() const override { return "extensions"; }
  void install(FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;
  // The host's workers are joined: nothing they hold outlives the engine.
  void stop() override;

  // Rereads both extension roots and revalidates the open view against the
  // list, at once (the window's start-up scans once the workspace is open,
  // before the first frame).
  void scan_extensions();
  // A scan by a job, started by the next logic step.
  void request_scan() { scan_wanted_ = true; }
  // The workspace changed: one project's extension data and form texts
  // never show in another.
  void forget_workspace_data();
  // Runs an action clicked in an extension view (`view_id`), a status-bar
  // item or a command (none), then starts a load it queued.
  void run_extension_action(const extensions::ExtAction& action, std::string_view extension_id,
                            std::optional<std::string_view> view_id);

  // Raised by the per-user folder's watcher, taken by the logic step.
  const std::shared_ptr<std::atomic<bool>>& extensions_changed() const { return changed_; }
  // The installed extensions (per-user and project, merged by id) and the
  // problems met reading them.
  const std::vector<extensions::InstalledExtension>& installed_extensions() const { return loaded_.extensions; }
  const std::vector<extensions::ExtensionLoadError>& extension_problems() const { return loaded_.problems; }
  // How many scans have run (tests read it).
  std::uint64_t extension_scans() const { return scans_; }
  // The side bar's open extension view; a scan forgets one that is no
  // longer listed.
  std::optional<extensions::ExtensionViewSelection>& selected_extension_view() { return selected_; }
  // The host: its actions, data loads, cache and form store.
  ExtensionHost& extension_host() { return *host_; }
  // What the host reads at each call: the extensions, the workspace, the
  // open view.
  HostScene extension_scene() { return {loaded_.extensions, window_.workspace(), selected_}; }

  // The dock's entries, one per dock view of an enabled extension,
  // reconciled in every logic step.
  std::vector<ExtensionDockEntry>& extension_docks() { return docks_; }
  // Draws the dock at one of the docks pass's phases.
  void draw_docks(ui::Context& ctx, const DockFrame& frame, DockPhase phase);

  // Carries out what the manager's controls asked for in a frame, in this
  // order: rescan, open the per-user folder, New, Samples, Install zip,
  // shares, uninstalls, toggles. The two file dialogs run off the frame;
  // their answers are carried out by a later logic step.
  void apply_manager_requests(const ExtensionManagerFrame& requests);
  // The per-user folder, and the folder New, Samples and Install zip write
  // to: the project's when a workspace is open, else the per-user one.
  const std::optional<stdfs::path>& global_extensions_root() const { return services_.global_root; }
  std::optional<stdfs::path> extensions_target() const;
  const std::vector<std::string>& disabled_extensions() const;
  // The file dialog Install zip and Share ask (tests hand in their own).
  void set_file_chooser(std::shared_ptr<widgets::FileChooser> chooser) { services_.chooser = std::move(chooser); }
  // A file dialog of the manager is open or its answer is not yet carried
  // out, or a job the manager started (its disk work, a scan) has not
  // answered yet.
  bool manager_dialog_pending() const {
    return choice_.pending() || manager_jobs_ > 0 || scan_running_ || scan_wanted_;
  }

  // The side bar's Extensions view: drawn, then its requests carried out in
  // the same frame (the manager's, then the view a card opened).
  void draw_extensions_side_bar(ui::Context& ctx);
  // A card's view button: a dock view's entries are opened where they are
  // (the side bar stays as it was), a side-bar view becomes the open one.
  void open_extension_view(const extensions::ExtensionViewSelection& view);
  // The side bar's extension views (the activity bar's items and the open one).
  std::vector<ExtensionSideBarItem> extension_side_bar_items() const;
  void draw_extension_side_bar_view(ui::Context& ctx, const ExtensionSideBarItem& item);
  // Where the views' git facts come from (source control's status, read in
  // the frame); none: views show no git facts.
  // Where the workbench facts of extension views come from (source control,
  // the board, memory and skills, placed after this feature).
  void set_workbench_sources(std::unique_ptr<extension_widgets::WorkbenchSources> sources) {
    sources_ = std::move(sources);
  }
  // The facts as the sources hold them now (the status bar's extension items
  // read them too).
  extensions::WorkbenchSnapshot workbench_facts() const;
  // Before extension views are drawn: their sources reload what is stale.
  void refresh_workbench_data(double now);

 private:
  class Window;
  class Choice;
  class SideBarViews;

  ExtensionsServices services_;
  CommandList& commands_;
  const WindowFacts& window_;
  std::shared_ptr<std::atomic<bool>> changed_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<git::DebouncedWatcher> watcher_;
  extensions::LoadedExtensions loaded_;
  std::optional<extensions::ExtensionViewSelection> selected_;
  std::uint64_t scans_ = 0;
  // The newest time of the project's manifests as the last scan job read it.
  std::optional<std::uint64_t> manifests_stamp_;
  // The scan job's answer: the workspace it looked at, the manifests' time,
  // and the list when it read one.
  struct ScanAnswer {
    std::optional<stdfs::path> workspace;
    std::optional<std::uint64_t> stamp;
    std::optional<extensions::LoadedExtensions> loaded;
  };
  // What a manager job did: the notice to show (none: keep the line), a
  // scan to start, and an extension whose first view opens after it.
  struct ManagerAnswer {
    std::optional<std::string> notice;
    bool rescan = false;
    std::optional<std::string> open_slug;
  };
  struct JobSlots {
    std::mutex mu;
    std::optional<ScanAnswer> scan;
    std::vector<ManagerAnswer> manager;
  };
  std::shared_ptr<JobSlots> slots_ = std::make_shared<JobSlots>();
  bool scan_running_ = false;
  bool scan_wanted_ = false;
  double next_stamp_look_ = 0.0;
  std::optional<stdfs::path> scanned_workspace_;
  bool scanned_once_ = false;
  int manager_jobs_ = 0;
  // The folder name whose first view opens once the next scan lists it.
  std::optional<std::string> open_after_scan_;
  void take_job_answers();
  void start_scan_job(double now);
  void post_manager_job(std::function<ManagerAnswer()> work);
  std::unique_ptr<ExtensionHost> host_;
  ui::Context ctx_;
  std::vector<ExtensionDockEntry> docks_;
  widgets::FileChoiceJob choice_;
  // The extension folder the open save dialog shares.
  std::optional<stdfs::path> share_folder_;

  std::unique_ptr<extension_widgets::WorkbenchSources> sources_;

  void take_dialog_answer();
};

// The side bar's Extensions view of the extensions feature, a feature of its
// own so that it is registered after the other side-bar views.
class ExtensionsViewFeature final : public Feature {
 public:
  explicit ExtensionsViewFeature(ExtensionsFeature& extensions) : extensions_(extensions) {}
  std::string_view name() const override { return "extensions view"; }
  void install(FeatureSetup& setup) override;

 private:
  ExtensionsFeature& extensions_;
};

// The newest modification time (file-time ticks) of the workspace's
// extensions folder and of each entry's "extension.json"; absent without a
// workspace or when none could be read.
std::optional<std::uint64_t> extensions_stamp(const std::optional<stdfs::path>& workspace);

}  // namespace vessarin::app::extension_dockable
