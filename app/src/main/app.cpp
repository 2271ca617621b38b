#include "main/app.hpp"

#include <imgui.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <utility>
#include <system_error>

#include "agent_panel/run_start/panel_run.hpp"
#include "chat_parts/window_dispatch_launcher.hpp"
#include "editor/intel/snapshot_refresh.hpp"
#include "engine/program_engine.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "main/agent_side/agent_side.hpp"
#include "source_control/source_control_feature.hpp"
#include "brand/brand.hpp"
#include "phone_companion/companion_run.hpp"
#include "main/shell/shell_state.hpp"
#include "system_open/system_open.hpp"
#include "main/demo_start.hpp"
#include "main/describe_app.hpp"
#include "main/features.hpp"
#include "phone_companion/phone_feature.hpp"
#include "main/phone_inbox_link.hpp"
#include "main/shell/folder_watchers.hpp"
#include "main/mcp_endpoint.hpp"
#include "main/palette_window.hpp"
#include "main/project_files_window.hpp"
#include "main/projects/project_host.hpp"
#include "main/status_bar_window.hpp"
#include "main/sidebar/activity_button.hpp"
#include "perf/startup_trace.hpp"
#include "platform/paths.hpp"
#include "project_setup/setup_runbook.hpp"
#include "sandbox/bwrap_sandbox.hpp"
#include "settings/user_files.hpp"
#include "theme/theme_visuals.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "util/blocking_pool.hpp"
#include "util/env.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::app {

namespace {

std::optional<stdfs::path> current_folder() {
  std::error_code ec;
  auto cwd = stdfs::current_path(ec);
  if (ec) return std::nullopt;
  return cwd;
}

class FileSettingsReload final : public SettingsReload {
 public:
  FileSettingsReload(settings::SettingsFile& file, settings::Settings& settings) : file_(file), settings_(settings) {}
  void reload_settings() override { file_.reload(settings_); }

 private:
  settings::SettingsFile& file_;
  settings::Settings& settings_;
};

}  // namespace

// What the features read of the window, read only, and what the agent side
// asks of the project side.
class App::Facts final : public WindowFacts, public AgentSideHost {
 public:
  explicit Facts(App& app) : app_(app) {}
  // The project side is made after the first feature (the phone), which
  // holds these facts from its construction on.
  const std::optional<stdfs::path>& workspace() const override {
    return app_.projects_ ? app_.projects_->workspace() : no_workspace_;
  }
  std::optional<stdfs::path> active_file() const override {
    if (!app_.projects_ || !app_.projects_->active_project().editor) return std::nullopt;
    const editor::OpenTab* tab = app_.projects_->active_project().editor->active_tab();
    if (tab == nullptr) return std::nullopt;
    return tab->file.path;
  }
  CentreView centre_view() const override { return app_.shell_.centre_view; }
  const settings::Settings& settings() const override { return app_.settings_; }
  const std::deque<float>& frame_times() const override { return app_.shell_.frame_times; }
  float ui_build_ms() const override { return static_cast<float>(app_.shell_.ui_build_ms); }
  bool any_run_active() const override { return app_.agent_side_->any_run_active(); }

  const FileIndex& file_index() const override { return app_.projects_->active_project().file_index; }
  std::vector<stdfs::path> warm_folders() const override {
    std::vector<stdfs::path> out;
    for (const ProjectRecord& w : app_.projects_->warm_projects()) {
      if (w.workspace) out.push_back(*w.workspace);
    }
    return out;
  }
  const std::vector<ProjectListEntry>& cached_listing(double now, bool force) override {
    return app_.projects_->cached_listing(now, force);
  }
  void request_open_workspace(const stdfs::path& folder, std::function<void()> then) override {
    app_.projects_->request_open_workspace(folder, std::move(then));
  }
  void open_in_editor(const stdfs::path& file) override { app_.projects_->open_in_editor(file); }
  void reveal_in_explorer(const stdfs::path& file) override { app_.projects_->active_project().file_tree.reveal_path(file); }
  void invalidate_source_control() override {
    app_.feature<source_control::SourceControlFeature>().state().invalidate();
  }
  std::shared_ptr<const scm::StatusSnapshot> source_control_status() const override {
    return app_.feature<source_control::SourceControlFeature>().state().status();
  }
  void run_commands() override { app_.run_commands(); }
  void flush_dock_settings(ui::Context& ctx) override {
    docks::DockPass pass = app_.dock_pass();
    docks::flush_dock_settings(ctx, pass);
  }
  void push_toast(const std::string& text) override { app_.push_toast(text); }
  void save_workspace_ui_states() override { app_.projects_->save_workspace_ui_states(); }
  std::shared_ptr<agent::phone_notify::PhoneNotifyHolders> phone_notify() const override {
    return app_.feature<PhoneFeature>().notify();
  }

 private:
  App& app_;
  const std::optional<stdfs::path> no_workspace_;
};

void App::install_features(bool whats_new_at_start) {
  // After the phone, made earlier: the agent panel's runs needed its link.
  make_features(FeatureFacilities{ctx_, *commands_, *engine_, *facts_,
                                                                       NoticeSink::to_channel(operator_notices_),
                                                                       agent_side_->panel(), picker_gate_, settings_,
                                                                       *settings_file_,
                                                                       std::make_shared<FileSettingsReload>(*settings_file_, settings_),
                                                                       docks_.states,
                                                                       app_palette_window(*this),
                                                                       [this] { return agent_side_->model_usable(); },
                                                                       whats_new_at_start,
                                                                       app_project_files_window(*this),
                                                                       &feature<PhoneFeature>()},
                features_);
  // The status bar reads the features above and the project side.
  features_.add(std::make_unique<status_bar::StatusBarFeature>(ctx_, *commands_, *facts_,
                                                                     app_status_bar_window(*this)));
  FeatureSetup setup{registry_, handlers_};
  for (const std::unique_ptr<Feature>& feature : features_.list()) feature->install(setup);
}

void NoticeInbox::push(std::string text) {
  std::lock_guard lock(mu);
  texts.push_back(std::move(text));
}

std::vector<std::string> NoticeInbox::take() {
  std::lock_guard lock(mu);
  return std::exchange(texts, {});
}

App::~App() {
  // A file dialog still open goes with the window: its job's process is
  // ended, so the pool is not held waiting for the operator.
  picker_gate_->close();
  // Runs hold the engine's services: they stop and end before the engine goes.
  if (agent_side_) agent_side_->stop_runs();
  // So does the MCP server's thread, which runs requests on them.
  if (mcp_) mcp_->stop();
  // So do the features' jobs: each feature waits for its own, the last made
  // first.
  features_.stop_all();
  // So do the opened projects' setup runbook jobs, which refresh the
  // engine's recall index as their last step.
  project_setup::pending_setup_scans().wait_idle();
  // The last choices and settings handed to their writer jobs are on disk
  // before the window goes (the settings' job uses the engine's secret store).
  settings::ChoiceFileWriter::for_process().write_at_once();
  if (settings_file_) settings_file_->flush();
}

std::optional<std::string> App::mcp_address() const { return mcp_ ? mcp_->url : std::nullopt; }

void App::queue_ui_work(std::function<void()> work) {
  ui_work_pending_->fetch_add(1);
  ctx_.queue_frame_start([work = std::move(work), pending = ui_work_pending_] {
    work();
    pending->fetch_sub(1);
  });
}

// The start's longer parts, beside App::create: the App's friend.
struct AppStart {
  // The engine. A request posted by a tool worker repaints the window at
  // once: the frame loop idles until input arrives or a repaint is requested.
  // The channel may outlive this App (tool workers hold it), so it wakes the
  // loop only while the App is alive.
  static void make_engine(App& app, const ui::Context& ctx, settings::Settings& st,
                          std::unique_ptr<credentials::SecretStore> secrets, const NoticeSink& operator_notices,
                          const std::shared_ptr<app_control::AppRequestChannel>& app_requests) {
    // The engine is built as the driver's is (engine/program_engine.hpp), so
    // both offer the same tools; the window adds only its own channels. The
    // operator's sandbox grant folders go in with it (a relative one is left
    // out, with a notice).
    // The editor's snapshot for the agents, with the bridge their editor tools
    // ask, goes in with the engine: the window's engine
    // offers Diagnostics and the symbol tools, answered from the snapshot the
    // logic pass replaces every frame. A symbol job that finishes asks for a
    // frame, so its symbols are published while the window idles.
    app.editor_.snapshot = std::make_shared<editor_bridge::SharedEditorSnapshot>();
    app.editor_.intelligence = std::make_shared<editor_bridge::EditorIntelligenceBridge>(app.editor_.snapshot);
    app.editor_.refresh = std::make_unique<editor::intel::EditorSnapshotRefresher>(
        app.editor_.snapshot, std::make_shared<editor::intel::TreeSymbolExtractor>(),
        std::make_shared<editor::intel::PoolExtractionRunner>(
            BlockingPool::global(),
            [ctx, alive = std::weak_ptr<const void>(app.alive_)] {
              if (alive.lock()) ctx.request_repaint("editor_symbols");
            }),
        system_clock());
    engine::ProgramEngineSetup options;
    options.app_requests = app_requests;
    options.editor_bridge = app.editor_.intelligence;
    options.app_description = make_app_description_provider();
    options.notices = operator_notices;
    options.secrets = std::move(secrets);
    engine::use_operator_settings(options, st);
    // Dispatch is the window's: its runs hand a specialist's task to a chat
    // of the panel.
    auto dispatch_launcher = std::make_shared<agent_panel::WindowDispatchLauncher>();
    options.dispatch_launcher = dispatch_launcher;
    auto engine = engine::create_program_engine(std::move(options));
    if (!engine) throw std::runtime_error("the engine could not start: " + engine.error().message);
    app.engine_ = std::move(*engine);
    dispatch_launcher->use_roster(&app.engine_->roster());
  }

  // Screenshot mode and its fixtures, and the saves that run as jobs from
  // the first frame on.
  static void start_screenshot_mode_and_save_jobs(App& app) {
    // Screenshot mode and its fixtures, read only with a picture to take.
    if (app.shot_.path) app.shot_.mode.emplace(*app.shot_.path);
    if (auto demo = demo_mode::read_demo_request(demo_mode::process_env())) {
      // The fixtures live in memory: no later save of this run writes them.
      app.settings_file_->keep_in_memory();
      std::error_code tmp_ec;
      const stdfs::path tmp = stdfs::temp_directory_path(tmp_ec);
      apply_demo_fixtures(app, *demo, tmp_ec ? std::nullopt : std::optional<stdfs::path>(tmp));
    }
    // From the first frame on, a settings save is written by a job; the
    // SettingsFile waits for the last one as it goes with the App.
    // So are the model picker's one-value choice files.
    app.settings_file_->write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
    settings::ChoiceFileWriter::for_process().write_in_jobs(
        [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
  }
};

std::unique_ptr<App> App::create(ui::Context ctx, const LaunchArgs& launch) {
  perf::StartupSteps steps;
  steps.next("brand textures");
  std::unique_ptr<App> app(new App());
  app->ctx_ = ctx;
  app->title_mark_.emplace(BrandTextureSlot::for_window(kTitleMarkTextureName, app_icon_png, ctx));
  app->welcome_logo_.emplace(BrandTextureSlot::for_window(kLogoTextureName, app_logo_png, ctx));

  steps.next("fonts");
  // Fonts: the application's families are built off the UI thread (from
  // the process's start when run_main began them, else here), and the UI
  // thread swaps them in before the App's first frame.
  {
    auto fonts = std::make_shared<ui::StartFonts>(ui::take_app_fonts());
    app->queue_ui_work([fonts] {
      perf::StartupStep step("font atlas installed");
      ui::install_font_atlas(std::move(fonts->atlas));
    });
  }

  // Notices of the engine's services may come from any thread: they travel
  // on a channel whose waker asks for a frame, and the logic pass shows them,
  // so no other thread touches the panel.
  app->operator_notices_->set_waker([ctx, alive = std::weak_ptr<const void>(app->alive_)] {
    if (alive.lock()) ctx.request_repaint("operator notice");
  });
  const NoticeSink operator_notices = NoticeSink::to_channel(app->operator_notices_);

  steps.next("settings");
  // Settings, read through the secret store (the settings file keeps the
  // relay key there) before the engine is built, which takes some of them.
  // A damaged file has been moved aside by now; the operator hears where it
  // was kept. The store goes on to the engine, which owns it.
  auto secrets = std::make_unique<credentials::SecretStore>(credentials::user_secret_store_options(operator_notices));
  app->settings_file_ = std::make_unique<settings::SettingsFile>(settings::SettingsFile::for_user(secrets.get()));
  settings::SettingsLoad loaded = settings::Settings::load(*app->settings_file_);
  app->settings_ = std::move(loaded.settings);
  if (!loaded.warning.empty()) app->notices_->push(loaded.warning);
  settings::Settings& st = app->settings_;

  steps.next("engine");
  auto app_requests = std::make_shared<app_control::AppRequestChannel>(
      [ctx, alive = std::weak_ptr<const void>(app->alive_)] {
        if (alive.lock()) ctx.request_repaint();
      });
  AppStart::make_engine(*app, ctx, st, std::move(secrets), operator_notices, app_requests);

  steps.next("what's new");
  // What's new: shown or not is decided here; the dialog is the What's new
  // feature's, made with the features.
  const WhatsNew whats_new = decide_whats_new(st, kAppVersion, embedded_changelog());
  if (whats_new.save) app->settings_file_->request_save();

  steps.next("themes");
  // Themes and the themes-folder watcher; the look is applied on the UI
  // thread before the first frame.
  const settings::UserFolders folders = settings::UserFolders::for_user();
  const bool idle_trace = env::text("VESSARIN_IDLE_TRACE").has_value();
  theme::start_themes(app->themes_, st, settings::themes_dir(folders));
  // A change of the folder is read again by a job.
  app->themes_.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  if (app->themes_.registry.dir) {
    app->themes_.watcher = start_folder_watcher(*app->themes_.registry.dir, app->themes_.changed, ctx, idle_trace);
  }
  // The work waits in the context's own queue, so it must not hold the
  // context: that would be a cycle no one frees when the queue never runs
  // (a window that closes first, a test's context). The App is alive when the
  // UI thread runs it (the boot shell holds it until then), else it is moot.
  app->queue_ui_work([spec = app->themes_.theme, owner = app.get(), alive = std::weak_ptr<const void>(app->alive_)] {
    perf::StartupStep step("theme applied");
    if (alive.lock()) theme::apply_theme(spec, owner->ctx_);
  });

  steps.next("phone feature");
  // Phone companion: the feature makes the objects the window shares
  // with the phone server, in their order, and sets the server's start
  // going on its own thread when the companion is on, without waiting for
  // its port (phone_companion/phone_feature.hpp). The relay identity is made on
  // first need and saved first. It is the first of the window's features.
  if (ensure_relay_identity(st)) app->settings_file_->request_save();
  app->facts_ = std::make_unique<Facts>(*app);
  PhoneFeature& phone = app->features_.add(std::make_unique<PhoneFeature>(st, *app->engine_, ctx, *app->facts_));

  steps.next("model choices");
  // Model choices and accounts.
  app->model_choices_ = settings::load_model_choices(folders, app->engine_->notices());

  steps.next("agent side");
  // The agent side, with the agent panel (one per window, owning every
  // open project's chats), and the window state.
  // What the agent side changes of the settings is stored at once, through
  // the same command a page's change takes.
  SettingsStore store_settings = [window = app.get()](settings::SectionValue section) {
    window->run_command(set_settings(std::move(section)));
  };
  app->agent_side_ = std::make_unique<AgentSide>(AgentSideParts{ctx, *app->engine_, st, std::move(store_settings),
                                                                 app->shell_, app->themes_,
                                                                 app->commands_, app->job_gate_, app_requests,
                                                                 app->model_choices_, *app->facts_,
                                                                 SystemOpener(operator_notices)});
  {
    // The sink notifies through the one fan-out (web push and ntfy topic)
    // and copies a run's events to the event channel, only while a phone
    // listens (the channel's flag, not the link's presence) and its chat is
    // shown.
    auto& services = *app->agent_side_->panel().services.run_services;
    services.phone.notify = phone.notify();
    services.phone.link = phone.run_link();
    services.phone_active = phone.events()->has_subscribers();
    // The phones' commands and prompts reach the panel's pass.
    app->agent_side_->set_phone_inbox(hub_phone_inbox(phone.hub(), phone.events()));
  }
  app->shell_.sidebar_view = st.tab;

  // Dock state.
  app->docks_.states = docks::dock_states_from(dock_state_from(st));

  steps.next("mcp server");
  // Built-in MCP server: waits for the thread's one start report; the
  // address it reports goes into the projects' `.mcp.json`.
  app->mcp_ = start_mcp_endpoint(*app->engine_, folders.config);

  // Environment.
  if (auto shot = env::non_empty("VESSARIN_SHOT")) app->shot_.path = stdfs::path(*shot);
  app->switches_.idle_trace = idle_trace;
  app->switches_.native_chrome = env::flag("VESSARIN_NATIVE_CHROME", false);
  if (env::text("VESSARIN_SIDEBAR_DEBUG")) app->switches_.sidebar_debug_width = -1.0f;
  if (idle_trace) app->logic_.idle_trace.emplace();

  steps.next("features");
  // The App is assembled (the fields above); what fills the window's
  // places is registered: the App's own, then the features' in their order.
  // From here on the command list takes only commands someone handles.
  app->make_project_host();
  app->install_window_commands();
  app->register_places();
  app->install_features(whats_new.show);
  app->commands_->check_with(&app->handlers_);
  // A stored tab (a fresh profile's names Source Control) can name a view
  // this build does not hold: the window opens on the first one it offers,
  // and the stored setting stays until the operator picks a view.
  if (!app->registry_.offers_side_bar_view(app->shell_.sidebar_view)) {
    for (const SidebarView candidate : kActivityItems) {
      if (app->registry_.offers_side_bar_view(candidate)) {
        app->shell_.sidebar_view = candidate;
        break;
      }
    }
  }

  steps.next("workspace open");
  // Workspace: the command line, else `last_workspace`, else the current
  // folder, opened as every other open is. Nothing draws yet, so the boot
  // worker may run the open; the saved chat named by "--session" is restored
  // in it by the agent panel.
  const WorkspaceChoice choice = choose_workspace(launch.args, st.last_workspace, current_folder());
  app->projects_->set_session_to_restore(choice.session);
  if (choice.folder) app->projects_->open_workspace(*choice.folder);
  app->agent_side_->panel().restore.session_id = choice.session;

  steps.next("extensions scan");
  // Extension manifests of the per-user folder and the reopened
  // workspace.
  app->feature<extension_dockable::ExtensionsFeature>().scan_extensions();

  // What construction changed is written now, as the start has always done
  // (saves are not jobs yet); from here on the logic pass saves, and a save
  // asked for brings the frame that makes it.
  app->settings_file_->save_if_pending(app->settings_);
  app->settings_file_->save_pending_from(&app->settings_);
  app->settings_file_->wake_with([ctx] { ctx.request_repaint("settings save"); });

  steps.next("screenshot mode");
  AppStart::start_screenshot_mode_and_save_jobs(*app);
  app->projects_->mark_started();
  steps.end();
  return app;
}

std::array<std::uint8_t, 4> App::background() const {
  const ui::Color32 c = theme::theme_color(themes_.theme.background);
  return {c.r, c.g, c.b, 255};
}

void App::release_gl(ui::GlContext& gl) {
  // The context is current on this thread while it is handed out; the
  // features own the window's GPU objects (the brain map's, shared by every
  // project's centre).
  (void)gl;
  for (const std::unique_ptr<Feature>& feature : features_.list()) feature->release_gpu();
}

}  // namespace vessarin::app
