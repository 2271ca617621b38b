// The extensions feature: the scans, the side bar's open view, and the
// host's side of the window. The MCP client's header stays in this one file
// of the window.
#include "extension_dockable/extensions_feature.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "extension_dockable/extensions_view.hpp"
#include "extension_dockable/hosted_view.hpp"
#include "extension_widgets/widget_lookups.hpp"
#include "extension_widgets/workbench_snapshot.hpp"
#include "extensions/folders.hpp"
#include "extensions/share_pack.hpp"
#include "git/base/debounced_watch.hpp"
#include "platform/paths.hpp"
#include "settings/settings.hpp"
#include "util/fs.hpp"
#include "window_api/view_ids.hpp"
#include "util/folder_listing.hpp"

namespace vessarin::app::extension_dockable {

std::optional<std::uint64_t> extensions_stamp(const std::optional<stdfs::path>& workspace) {
  if (!workspace) return std::nullopt;
  const stdfs::path dir = platform::WorkspacePaths{*workspace}.extensions();
  std::optional<std::uint64_t> newest = fs::modified_ticks(dir);
  for (const fs::FolderEntry& child : fs::list_folder(dir).entries) {
    const std::optional<std::uint64_t> t = fs::modified_ticks(child.path / "extension.json");
    if (t && (!newest || *t > *newest)) newest = t;
  }
  return newest;
}

// The window's side of the host. It is shared with the host's workers; the
// feature's stop waits for them before the engine goes, so the connections
// outlive every call.
class ExtensionsFeature::Window final : public HostWindow {
 public:
  Window(ExtensionsServices services, CommandList& commands, ui::Context ctx)
      : services_(std::move(services)), commands_(commands), ctx_(std::move(ctx)) {}

  void set_notice(std::string text) override {
    services_.window->set_notice(std::move(text));
    ctx_.request_repaint("extension notice");
  }
  std::optional<std::string> open_link(std::string_view target) override { return services_.window->open_link(target); }
  bool opens_externally(const stdfs::path& path) override { return services_.window->opens_externally(path); }
  std::optional<std::string> open_with_system(const stdfs::path& path) override {
    return services_.window->open_with_system(path);
  }
  void show_panel(std::string_view name) override { commands_.push(cmd::ShowPanel{std::string(name)}); }
  CommandList& commands() override { return commands_; }
  // The accepted list only: an unaccepted one gives its refusal text.
  Result<std::vector<tools::McpServerConfig>> load_mcp_servers(const stdfs::path& workspace) override {
    if (!services_.mcp_servers) return std::vector<tools::McpServerConfig>{};
    return services_.mcp_servers->load(workspace);
  }
  Result<std::string> call_tool(const stdfs::path& workspace, const std::string& tool_id, const Json& arguments,
                                const CancelFlag& cancel) override {
    if (services_.mcp_connections == nullptr) return Error(ErrorKind::NotFound, "this window has no MCP client");
    return agent::mcp_client::call_mcp_tool(*services_.mcp_connections, workspace, tool_id, arguments, &cancel);
  }
  void post(std::function<void()> job) override { services_.window->post(std::move(job)); }
  void repaint() override { ctx_.request_repaint("extension host"); }

 private:
  ExtensionsServices services_;
  CommandList& commands_;
  ui::Context ctx_;
};

// The side bar's open extension view over the feature's selection.
class ExtensionsFeature::Choice final : public ExtensionViewChoice {
 public:
  explicit Choice(std::optional<extensions::ExtensionViewSelection>& selected) : selected_(selected) {}
  bool any_open() const override { return selected_.has_value(); }
  bool is_open(const ExtensionSideBarItem& item) const override {
    return selected_ && selected_->extension_id == item.extension_id && selected_->view_id == item.view_id;
  }
  void open(const ExtensionSideBarItem& item) override {
    selected_ = extensions::ExtensionViewSelection{item.extension_id, item.view_id};
  }
  void close() override { selected_.reset(); }

 private:
  std::optional<extensions::ExtensionViewSelection>& selected_;
};

// The enabled extensions' side-bar views, drawn in the side bar while one is
// open.
class ExtensionsFeature::SideBarViews final : public ExtensionSideBarViews {
 public:
  explicit SideBarViews(ExtensionsFeature& feature) : feature_(feature) {}
  std::vector<ExtensionSideBarItem> items() override { return feature_.extension_side_bar_items(); }
  void draw(ui::Context& ctx, const ExtensionSideBarItem& item, const ViewFrame& frame) override {
    (void)frame;
    feature_.draw_extension_side_bar_view(ctx, item);
  }

 private:
  ExtensionsFeature& feature_;
};

ExtensionsFeature::ExtensionsFeature(ExtensionsServices services, CommandList& commands, const WindowFacts& window,
                                     ui::Context ctx)
    : services_(std::move(services)), commands_(commands), window_(window), ctx_(ctx), choice_(services_.pickers) {
  // The per-user folder is watched so that extensions edited outside the
  // program reach the running window.
  if (services_.global_root) {
    std::error_code ec;
    stdfs::create_directories(*services_.global_root, ec);
    watcher_ = services_.window->watch(*services_.global_root, changed_);
  }
  // The host's workers reply on channels of their own.
  host_ = std::make_unique<ExtensionHost>(std::make_shared<Window>(services_, commands_, std::move(ctx)));
}

ExtensionsFeature::~ExtensionsFeature() { stop(); }

void ExtensionsFeature::install(FeatureSetup& setup) {
  setup.places.set_extension_view_choice(std::make_shared<Choice>(selected_));
  setup.places.set_extension_side_bar_views(std::make_shared<SideBarViews>(*this));

  setup.places.set_extension_dockables(ExtensionDockables{
      [this] { return extension_dock_views(docks_); },
      [this](ui::Context& ctx, const DockFrame& frame, DockPhase phase) { draw_docks(ctx, frame, phase); }});
  setup.handlers.on<cmd::RunExtensionAction>([this](const cmd::RunExtensionAction& run) {
    if (run.action) run_extension_action(*run.action, run.extension_id, run.view_id);
  });
}

void ExtensionsViewFeature::install(FeatureSetup& setup) {
  setup.places.add(SideBarViewEntry{SidebarView::Extensions, "Extensions", activity_item_icon(SidebarView::Extensions),
                                    [this](ui::Context& ctx, const ViewFrame&) {
                                      extensions_.draw_extensions_side_bar(ctx);
                                    },
                                    {}});
}

void ExtensionsFeature::scan_extensions() {
  loaded_ = extensions::scan_extension_roots(services_.global_root, window_.workspace());
  scanned_workspace_ = window_.workspace();
  scanned_once_ = true;
  manifests_stamp_ = extensions_stamp(scanned_workspace_);
  extensions::forget_missing_extension_view(selected_, loaded_.extensions, disabled_extensions());
  ++scans_;
}

const std::vector<std::string>& ExtensionsFeature::disabled_extensions() const {
  return window_.settings().disabled_extensions;
}

std::optional<stdfs::path> ExtensionsFeature::extensions_target() const {
  if (window_.workspace()) return platform::WorkspacePaths{*window_.workspace()}.extensions();
  return services_.global_root;
}

void ExtensionsFeature::draw_docks(ui::Context& ctx, const DockFrame& frame, DockPhase phase) {
  if (!host_) return;
  const HostScene scene = extension_scene();
  if (phase == DockPhase::Prepare) {
    if (std::any_of(docks_.begin(), docks_.end(), [](const ExtensionDockEntry& e) { return e.open(); })) {
      refresh_workbench_data(ctx.time());
    }
    refresh_open_extension_docks(docks_, *host_, scene);
    return;
  }
  const extensions::WorkbenchSnapshot facts = workbench_facts();
  const ExtensionDockScene dock{*host_, scene, facts, disabled_extensions()};
  const bool animate = !frame.reduced_effects;
  switch (phase) {
    case DockPhase::Panel:
      draw_extension_dockable(ctx, docks_, dock, frame, true, ExtensionDockPass::Panel, animate);
      break;
    case DockPhase::Handle:
      draw_extension_dockable(ctx, docks_, dock, frame, true, ExtensionDockPass::Handle, animate);
      break;
    case DockPhase::Floating:
      draw_extension_dockable(ctx, docks_, dock, frame, false, ExtensionDockPass::Panel, animate);
      draw_extension_dockable(ctx, docks_, dock, frame, false, ExtensionDockPass::Handle, animate);
      break;
    case DockPhase::Prepare:
      break;
  }
}

extensions::WorkbenchSnapshot ExtensionsFeature::workbench_facts() const {
  extension_widgets::WorkbenchInputs inputs = sources_ ? sources_->inputs() : extension_widgets::WorkbenchInputs{};
  inputs.workspace = window_.workspace() ? &*window_.workspace() : nullptr;
  return extension_widgets::build_workbench_snapshot(inputs);
}

void ExtensionsFeature::refresh_workbench_data(double now) {
  if (sources_ && window_.workspace()) sources_->refresh(*window_.workspace(), now);
}

void ExtensionsFeature::draw_extensions_side_bar(ui::Context& ctx) {
  const ExtensionsViewRequests requests =
      draw_extensions_view(ctx, ExtensionsViewScene{loaded_.extensions, loaded_.problems, disabled_extensions()});
  apply_manager_requests(requests.manager);
  if (requests.open_view) open_extension_view(*requests.open_view);
}

void ExtensionsFeature::open_extension_view(const extensions::ExtensionViewSelection& view) {
  const std::vector<extensions::ExtensionViewRef> docked =
      extensions::collect_dockable_extension_views(loaded_.extensions, disabled_extensions());
  const bool is_dock = std::any_of(docked.begin(), docked.end(), [&](const extensions::ExtensionViewRef& ref) {
    return ref.extension->manifest.id == view.extension_id && ref.view->id == view.view_id;
  });
  if (!is_dock) {
    // Drawn from the side bar, which is shown already.
    selected_ = view;
    return;
  }
  // A dock view that was just switched on has no entry until the next step.
  sync_extension_docks(docks_, loaded_.extensions, disabled_extensions());
  for (ExtensionDockEntry& entry : docks_) {
    if (entry.extension_id == view.extension_id && entry.view_id == view.view_id) entry.dock.open = true;
  }
}

std::vector<ExtensionSideBarItem> ExtensionsFeature::extension_side_bar_items() const {
  std::vector<ExtensionSideBarItem> items;
  for (const extensions::ExtensionViewRef& ref :
       extensions::collect_extension_contributions(loaded_.extensions, disabled_extensions())) {
    items.push_back(ExtensionSideBarItem{ref.extension->manifest.id, ref.view->id, ref.view->title,
                                         extension_widgets::named_icon_glyph(ref.view->icon)});
  }
  return items;
}

void ExtensionsFeature::draw_extension_side_bar_view(ui::Context& ctx, const ExtensionSideBarItem& item) {
  if (!host_) return;
  const std::vector<extensions::ExtensionViewRef> views =
      extensions::collect_extension_contributions(loaded_.extensions, disabled_extensions());
  const auto ref = std::find_if(views.begin(), views.end(), [&](const extensions::ExtensionViewRef& r) {
    return r.extension->manifest.id == item.extension_id && r.view->id == item.view_id;
  });
  if (ref == views.end()) return;
  // The view's title row, as the built-in views have theirs.
  draw_extension_view_title(ctx, ref->view->title);
  const HostScene scene = extension_scene();
  refresh_workbench_data(ctx.time());
  host_->refresh_extension_view(scene, item.extension_id, item.view_id, false);
  host_->spawn_extension_mcp_worker();
  // The view runs what a click returned, with its worker, in this frame.
  (void)draw_hosted_view(ctx, *host_, scene, workbench_facts(), item.extension_id, *ref->view);
}

namespace {

constexpr std::uint64_t kInstallZipAsk = 1;
constexpr std::uint64_t kShareAsk = 2;

widgets::FileChoiceRequest zip_request(widgets::ChooseMode mode, std::string title, std::string proposed) {
  widgets::FileChoiceRequest request;
  request.mode = mode;
  request.title = std::move(title);
  request.filters.push_back(widgets::FileFilter{"Vessarin extension", {"*.zip"}});
  request.proposed_name = std::move(proposed);
  return request;
}

}  // namespace

void ExtensionsFeature::apply_manager_requests(const ExtensionManagerFrame& requests) {
  // The switched-off list as this frame's uninstalls and switches leave it,
  // handed to the window once.
  settings::ExtensionsSettings section = settings::section_of<settings::ExtensionsSettings>(window_.settings());
  bool changed = false;
  const ExtensionsManagerRequests& b = requests.buttons;
  if (b.rescan) request_scan();
  if (b.open_global_folder && services_.global_root) {
    std::error_code ec;
    stdfs::create_directories(*services_.global_root, ec);
    (void)services_.window->open_with_system(*services_.global_root);
  }
  if (b.scaffold) {
    if (const std::optional<stdfs::path> target = extensions_target()) {
      post_manager_job([target = *target] {
        ManagerAnswer answer;
        std::error_code ec;
        stdfs::create_directories(target, ec);
        const std::string slug = extensions::next_untitled_slug(target);
        if (extensions::create_extension(target, slug, "Untitled", "")) {
          answer.rescan = true;
          answer.open_slug = slug;
        }
        return answer;
      });
    }
  }
  if (b.install_samples) {
    if (const std::optional<stdfs::path> target = extensions_target()) {
      post_manager_job([target = *target] {
        std::error_code ec;
        stdfs::create_directories(target, ec);
        (void)extensions::install_samples(target);
        return ManagerAnswer{std::nullopt, true, std::nullopt};
      });
    }
  }
  if (b.install_zip) {
    (void)choice_.start(services_.chooser,
                        zip_request(widgets::ChooseMode::OpenFile, "Install extension zip", std::string()),
                        kInstallZipAsk, ctx_);
  }
  for (const std::string& id : requests.share) {
    const auto ext = std::find_if(loaded_.extensions.begin(), loaded_.extensions.end(),
                                  [&](const extensions::InstalledExtension& e) { return e.manifest.id == id; });
    if (ext == loaded_.extensions.end() || ext->dir.empty()) continue;
    // One file dialog at a time: a second share asked while one is open
    // starts nothing.
    if (choice_.start(services_.chooser,
                      zip_request(widgets::ChooseMode::SaveFile, "Save extension zip",
                                  proposed_share_pack_name(ext->dir)),
                      kShareAsk, ctx_)) {
      share_folder_ = ext->dir;
    }
  }
  for (const std::string& id : requests.uninstall) {
    const auto ext = std::find_if(loaded_.extensions.begin(), loaded_.extensions.end(),
                                  [&](const extensions::InstalledExtension& e) { return e.manifest.id == id; });
    if (ext == loaded_.extensions.end()) continue;
    std::vector<stdfs::path> roots;
    if (services_.global_root) roots.push_back(*services_.global_root);
    if (window_.workspace()) roots.push_back(platform::WorkspacePaths{*window_.workspace()}.extensions());
    if (!uninstallable_extension_folder(ext->dir, roots)) continue;
    // A failure to delete leaves what remains; the list shows it again.
    post_manager_job([dir = ext->dir, roots] {
      (void)remove_extension_folder(dir, roots);
      return ManagerAnswer{std::nullopt, true, std::nullopt};
    });
    if (services_.stores_settings) {
      forget_disabled_extension(section.disabled_extensions, id);
      changed = true;
    }
  }
  for (const ExtensionToggle& toggle : requests.toggles) {
    if (!services_.stores_settings) break;
    apply_extension_toggle(section.disabled_extensions, toggle);
    changed = true;
    extensions::forget_missing_extension_view(selected_, loaded_.extensions, section.disabled_extensions);
  }
  if (changed) commands_.push(cmd::SetSettings<settings::ExtensionsSettings>{std::move(section)});
}

void ExtensionsFeature::take_dialog_answer() {
  std::optional<widgets::FileChoiceAnswer> answer = choice_.take();
  if (!answer) return;
  const std::optional<stdfs::path> share = std::exchange(share_folder_, std::nullopt);
  if (answer->unavailable) {
    services_.window->set_notice(std::string(widgets::kNoFileChooserMessage));
    return;
  }
  // A cancelled dialog does nothing.
  if (answer->paths.empty()) return;
  const stdfs::path chosen = answer->paths.front();
  if (answer->tag == kInstallZipAsk) {
    const std::optional<stdfs::path> target = extensions_target();
    if (!target) {
      services_.window->set_notice("No extensions folder is available.");
      return;
    }
    // The zip is read and unpacked by a job; its answer tells the outcome.
    post_manager_job([chosen, target = *target] {
      std::error_code ec;
      stdfs::create_directories(target, ec);
      Result<stdfs::path> installed = extensions::install_extension_from_path(chosen, target);
      if (!installed) return ManagerAnswer{"Couldn't install zip: " + installed.error().message, false, std::nullopt};
      return ManagerAnswer{"Installed extension to " + installed.value().string() + ".", true, std::nullopt};
    });
  } else if (answer->tag == kShareAsk && share) {
    post_manager_job([chosen, dir = *share] {
      const Status written = extensions::export_share_pack(dir, chosen);
      return ManagerAnswer{written ? "Saved share-pack to " + chosen.string() + "."
                                   : "Couldn't share: " + written.error().message,
                           false, std::nullopt};
    });
  }
}

void ExtensionsFeature::post_manager_job(std::function<ManagerAnswer()> work) {
  ++manager_jobs_;
  services_.window->post([slots = slots_, work = std::move(work), ctx = ctx_]() mutable {
    ManagerAnswer answer = work();
    {
      std::lock_guard lock(slots->mu);
      slots->manager.push_back(std::move(answer));
    }
    ctx.request_repaint("extensions job");
  });
}

void ExtensionsFeature::start_scan_job(double now) {
  const bool scan = std::exchange(scan_wanted_, false) || !scanned_once_;
  scan_running_ = true;
  next_stamp_look_ = now + 1.0;
  scanned_workspace_ = window_.workspace();
  scanned_once_ = true;
  services_.window->post([slots = slots_, global = services_.global_root, workspace = scanned_workspace_,
                          known = manifests_stamp_, scan, ctx = ctx_]() mutable {
    ScanAnswer answer{workspace, extensions_stamp(workspace), std::nullopt};
    const bool read = scan || answer.stamp != known;
    if (read) answer.loaded = extensions::scan_extension_roots(global, workspace);
    {
      std::lock_guard lock(slots->mu);
      slots->scan = std::move(answer);
    }
    if (read) ctx.request_repaint("extensions scanned");
  });
}

void ExtensionsFeature::take_job_answers() {
  std::optional<ScanAnswer> scanned;
  std::vector<ManagerAnswer> done;
  {
    std::lock_guard lock(slots_->mu);
    scanned = std::exchange(slots_->scan, std::nullopt);
    done = std::exchange(slots_->manager, {});
  }
  for (ManagerAnswer& answer : done) {
    --manager_jobs_;
    if (answer.rescan) scan_wanted_ = true;
    if (answer.open_slug) open_after_scan_ = std::move(answer.open_slug);
    if (answer.notice) services_.window->set_notice(std::move(*answer.notice));
  }
  if (!scanned) return;
  scan_running_ = false;
  // A list read for a workspace the window has left is dropped; the next
  // step reads the current one.
  if (scanned->workspace != window_.workspace()) {
    scan_wanted_ = true;
    return;
  }
  manifests_stamp_ = scanned->stamp;
  if (!scanned->loaded) return;
  loaded_ = std::move(*scanned->loaded);
  extensions::forget_missing_extension_view(selected_, loaded_.extensions, disabled_extensions());
  ++scans_;
  // A scan asked while this one ran reads again, so what New wrote is
  // listed before its view opens.
  if (open_after_scan_ && !scan_wanted_) {
    for (const extensions::InstalledExtension& ext : loaded_.extensions) {
      if (ext.dir.filename() != *open_after_scan_ || ext.manifest.views.empty()) continue;
      selected_ = extensions::ExtensionViewSelection{ext.manifest.id, ext.manifest.views.front().id};
      break;
    }
    open_after_scan_.reset();
  }
}

void ExtensionsFeature::forget_workspace_data() {
  if (host_) host_->forget_workspace_data();
}

void ExtensionsFeature::run_extension_action(const extensions::ExtAction& action, std::string_view extension_id,
                                             std::optional<std::string_view> view_id) {
  if (!host_) return;
  host_->run_command(extension_scene(), action, extension_id, view_id);
  host_->spawn_extension_mcp_worker();
}

void ExtensionsFeature::logic(ui::Context& ctx) {
  take_job_answers();
  {
    // The watcher's flag is taken before the job reads, so a change during
    // it asks for one more; another workspace is read at once.
    if (changed_->exchange(false)) scan_wanted_ = true;
    if (window_.workspace() != scanned_workspace_) scan_wanted_ = true;
    if (!scan_running_ && (scan_wanted_ || ctx.time() >= next_stamp_look_)) start_scan_job(ctx.time());
  }
  take_dialog_answer();
  // The dock follows the list and the switches at once: after any rescan
  // above, and in every step for an extension switched off or on.
  sync_extension_docks(docks_, loaded_.extensions, disabled_extensions());
  if (!host_) return;
  // The side bar's extension view loads its "on-open" records while it is
  // open (nothing is read when nothing is due).
  if (selected_) {
    const extensions::ExtensionViewSelection open = *selected_;
    host_->refresh_extension_view(extension_scene(), open.extension_id, open.view_id, false);
  }
  // A project extension's command runs in the open workspace's embedded
  // terminal; a refusal is told on the panel's status line.
  if (std::optional<std::string> command = host_->take_terminal_command()) {
    commands_.push(cmd::RunInTerminal{std::move(*command), false});
  }
  host_->poll();
}

void ExtensionsFeature::stop() {
  // The host waits for its workers when it goes.
  host_.reset();
  watcher_.reset();
}

}  // namespace vessarin::app::extension_dockable
