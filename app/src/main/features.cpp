// The window's features, one line each, in the order the App runs them.
// Where an order matters it is said beside the line.
#include "main/features.hpp"

#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agents_view/agents_feature.hpp"
#include "agent_panel/agent_panel.hpp"
#include "artifacts_view/artifacts_feature.hpp"
#include "build_cache_tidy/tidy_feature.hpp"
#include "chat_parts/run_services.hpp"
#include "backup_dialogs/backup_feature.hpp"
#include "agent_panel/portraits.hpp"
#include "settings_pages/codec_portraits.hpp"
#include "board_tab/board_feature.hpp"
#include "command_palette/palette_feature.hpp"
#include "engine/engine.hpp"
#include "clone_dialog/clone_feature.hpp"
#include "desktop/control_session.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "main/workbench_sources.hpp"
#include "file_tree/explorer_feature.hpp"
#include "main/cloud_feature.hpp"
#include "main/connect_phone_host.hpp"
#include "main/docks/dock_pass.hpp"
#include "main/feedback/achievements_feature.hpp"
#include "main/feedback/feedback_feature.hpp"
#include "main/folder_watchers.hpp"
#include "main/settings_pages_feature.hpp"
#include "main/settings_window_feature.hpp"
#include "main/shell_state.hpp"
#include "main/whats_new_feature.hpp"
#include "main/projects/workspace_open.hpp"
#include "memory_views/memory_feature.hpp"
#include "memory_upkeep/upkeep_feature.hpp"
#include "perf_panel/perf_feature.hpp"
#include "project_guide/guide_feature.hpp"
#include "platform/machine_name.hpp"
#include "platform/paths.hpp"
#include "sandbox/bwrap_sandbox.hpp"
#include "welcome_dialog/welcome_dialog.hpp"
#include "welcome_dialog/welcome_feature.hpp"
#include "search_tab/search_feature.hpp"
#include "settings/settings.hpp"
#include "settings/user_files.hpp"
#include "skills/commit_watch_feature.hpp"
#include "skills/skills_feature.hpp"
#include "source_control/agent_side.hpp"
#include "source_control/source_control_feature.hpp"
#include "terminal/terminal_feature.hpp"
#include "tours/tours_feature.hpp"
#include "learning_dock/learning_dock.hpp"
#include "update/updates_feature.hpp"
#include "git/detect.hpp"
#include "util/blocking_pool.hpp"
#include "util/env.hpp"
#include "util/time.hpp"
#include "util/version.hpp"

namespace vessarin::app {

namespace {

agents_view::AgentsServices agents_services(engine::Engine& engine, std::shared_ptr<PickerGate> pickers) {
  agents_view::AgentsServices services;
  services.roster = engine.shared_roster();
  services.picker = agents_view::system_image_picker();
  services.pickers = std::move(pickers);
  services.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  return services;
}

// Notices for the paired phones, published over the agent panel's phone link
// as it stands when the notice comes (none while no phone is linked).
class PanelPhoneNotices final : public PhoneNotices {
 public:
  explicit PanelPhoneNotices(const agent_panel::AgentPanel& panel) : panel_(panel) {}
  void notify(const std::string& text) override {
    const agent_panel::PanelRunServices* run = panel_.services.run_services.get();
    if (run && run->phone.link) run->phone.link->publish(agent::AgentEvent{agent::ev::Notice{text}});
  }

 private:
  const agent_panel::AgentPanel& panel_;
};

// The extensions' side of the window: watchers that wake the frame, the agent
// panel's notice line, the openers, the blocking pool.
class ExtensionsWindowSide final : public extension_dockable::ExtensionsWindow {
 public:
  ExtensionsWindowSide(ui::Context ctx, agent_panel::AgentPanel& panel)
      : ctx_(std::move(ctx)), panel_(panel), trace_(env::text("VESSARIN_IDLE_TRACE").has_value()) {}
  std::unique_ptr<git::DebouncedWatcher> watch(const stdfs::path& root,
                                               std::shared_ptr<std::atomic<bool>> changed) override {
    return start_folder_watcher(root, std::move(changed), ctx_, trace_);
  }
  void set_notice(std::string text) override { panel_.set_notice(std::move(text)); }
  std::optional<std::string> open_link(std::string_view target) override { return open_external_link(target); }
  bool opens_externally(const stdfs::path& path) override { return app::opens_externally(path); }
  std::optional<std::string> open_with_system(const stdfs::path& path) override { return app::open_with_system(path); }
  void post(std::function<void()> job) override { BlockingPool::global().post(std::move(job)); }

 private:
  ui::Context ctx_;
  agent_panel::AgentPanel& panel_;
  bool trace_;
};

// The codec's wells are the agent panel's portrait slots, their textures made
// by its uploader.
class PanelPortraitWells final : public settings_pages::PortraitWells {
 public:
  explicit PanelPortraitWells(agent_panel::AgentPanel& panel) : panel_(panel) {}
  void put(std::string_view name, const ui::RgbaImage& image) override {
    agent_panel::RosterCache& roster = panel_.roster_cache;
    if (!roster.avatar_uploader) return;
    std::optional<ui::Texture> texture =
        roster.avatar_uploader("portrait-" + std::string(name), agent_panel::fit_portrait(image));
    if (!texture) return;
    (name == "operator" ? roster.portraits.operator_portrait : roster.portraits.agent_portrait) = std::move(texture);
    ++roster.portraits.own_changes;
  }
  void clear() override {
    ++panel_.roster_cache.portraits.own_changes;
    panel_.roster_cache.portraits.operator_portrait.reset();
    panel_.roster_cache.portraits.agent_portrait.reset();
  }

 private:
  agent_panel::AgentPanel& panel_;
};

settings_pages::CodecPortraitsServices codec_portraits_services(const FeatureFacilities& f) {
  settings_pages::CodecPortraitsServices services;
  services.wells = std::make_shared<PanelPortraitWells>(f.panel);
  services.portraits_dir = settings::portraits_dir(settings::UserFolders::for_user());
  services.chooser = widgets::system_file_chooser();
  services.pickers = f.pickers;
  services.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  return services;
}

backup_dialogs::BackupServices backup_services(const FeatureFacilities& f) {
  backup_dialogs::BackupEnvironment environment;
  environment.config_dir = settings::settings_dir(settings::UserFolders::for_user());
  environment.global_brain_root = f.engine.global_brain();
  environment.app_version = version();
  environment.machine = platform::machine_name();
  std::error_code ec;
  if (auto program = stdfs::read_symlink("/proc/self/exe", ec); !ec) environment.program = program;
  // A restored settings.json is read again, so the next save keeps it.
  return backup_dialogs::system_backup_services(
      std::move(environment), system_folder_picker(), f.pickers,
      [](const stdfs::path& folder) { return app::open_with_system(folder); },
      [&settings = f.settings, &file = f.settings_file] { file.reload(settings); });
}

extension_dockable::ExtensionsServices extensions_services(const FeatureFacilities& f) {
  extension_dockable::ExtensionsServices services;
  services.global_root = settings::global_extensions_dir(settings::UserFolders::for_user());
  services.window = std::make_shared<ExtensionsWindowSide>(f.ctx, f.panel);
  services.mcp_servers = f.engine.mcp_servers();
  services.mcp_connections = &f.engine.mcp_connections();
  services.settings = &f.settings;
  services.settings_file = &f.settings_file;
  services.chooser = widgets::system_file_chooser();
  services.pickers = f.pickers;
  return services;
}

// The agent panel's side of the board: the campaign it drives, the ones it
// ships, the missions its running chats work on, and its focus.
class PanelBoardSide final : public board_tab::BoardPanelSide {
 public:
  explicit PanelBoardSide(agent_panel::AgentPanel& panel) : panel_(panel) {}
  board_tab::CampaignActivity campaign_activity() const override {
    board_tab::CampaignActivity activity;
    activity.conductor_campaign = panel_.services.conductor.conductor_campaign;
    activity.shipping.insert(panel_.shipping.shipping_campaigns.begin(), panel_.shipping.shipping_campaigns.end());
    activity.aborting = panel_.services.campaign_aborts_in_flight;
    panel_.shown().for_each([&activity](const agent_panel::ChatChannel& chat) {
      if (chat.run.running && chat.mission_focus && !chat.mission_focus->mission_id.empty()) {
        activity.running_missions.insert(chat.mission_focus->mission_id);
      }
    });
    return activity;
  }
  std::optional<cmd::ShowBoardItem> focus() const override {
    if (!panel_.focus) return std::nullopt;
    return cmd::ShowBoardItem{panel_.focus->kind == review_queue::PanelFocus::Kind::Campaign, panel_.focus->id};
  }

 private:
  agent_panel::AgentPanel& panel_;
};

// The board of an open project is its chats' session's; the engine's
// mission engine loads and writes it.
board_tab::BoardFeatureParts board_parts(const FeatureFacilities& f) {
  board_tab::BoardFeatureParts parts;
  parts.board_of = [&panel = f.panel](const stdfs::path& root) -> board::BoardTab* {
    agent_panel::ProjectSession* session = panel.session_of(root);
    return session != nullptr ? &session->board : nullptr;
  };
  parts.services = [&engine = f.engine]() -> std::optional<board::BoardServices> {
    if (!engine.mission_engine()) return std::nullopt;
    board::BoardServices services;
    services.engine = engine.mission_engine();
    services.roster = engine.shared_roster();
    return services;
  };
  parts.route_choices = [&panel = f.panel] { return agent_panel::available_models_for_route(panel.services); };
  parts.avatars = &f.panel.roster_cache.agent_avatars;
  parts.panel = std::make_shared<PanelBoardSide>(f.panel);
  parts.chat_line = [&panel = f.panel](std::string text, bool error) {
    panel.visible().transcript.entries.push_back(agent_panel::new_transcript_entry(
        error ? sessions::EntryRole::Error : sessions::EntryRole::Note, std::move(text)));
  };
  return parts;
}

}  // namespace

std::vector<std::unique_ptr<Feature>> make_features(const FeatureFacilities& f) {
  std::vector<std::unique_ptr<Feature>> features;
  // The composer's file dialogs take turns with the features' dialogs.
  f.panel.composer_state.pickers = f.pickers;
  // First: the report window is drawn before the other features' dialogs.
  // Its captures run at the frame's start (step 5) and its toasts after the
  // modals (step 23), through their registry entries.
  auto report = std::make_unique<FeedbackFeature>(f.ctx, f.engine.shared_git_detection(), f.settings_file);
  std::vector<AchievementToast>& achievement_toasts = report->achievement_toasts();
  features.push_back(std::move(report));
  // The settings window's dialog comes right after the report window's. Its
  // pages are the App's and the features' settings-page entries.
  auto settings_window = std::make_unique<SettingsWindowFeature>(f.ctx);
  auto updates = std::make_unique<updates::UpdatesFeature>(
      f.ctx, f.commands, f.window, f.settings, f.settings_file,
      updates::UpdatesParts{updates::build_update_env(), updates::blocking_pool_poster(), updates::this_process_id(),
                            10, open_external_link_reporting,
                            [&panel = f.panel, &window = f.window] {
                              const auto& project = window.workspace();
                              return project && panel.project_busy(*project).value_or(false);
                            },
                            [&panel = f.panel] { panel.reset_session(false); }});
  settings_window->set_first_step([u = updates.get()] { u->drain(); });
  features.push_back(std::move(settings_window));
  // The General page's "Codec portraits" section and its jobs.
  features.push_back(std::make_unique<settings_pages::CodecPortraitsFeature>(f.ctx, codec_portraits_services(f)));
  // The Safety, Editor and Help pages; the sandbox takes the stored grants now.
  features.push_back(std::make_unique<SettingsPagesFeature>(
      SettingsPagesFeature::Parts{f.ctx, f.commands, f.window, f.settings, f.settings_file, f.engine.sandbox().grants(),
                                  system_folder_picker(), f.pickers}));
  // The extensions' rescan and the host's steps are step 5 of the logic
  // pass: before the welcome's and the clone dialog's steps, so early here
  // (the report window before it has no step of its own; its dialog is
  // placed first among the dialogs).
  auto extensions =
      std::make_unique<extension_dockable::ExtensionsFeature>(extensions_services(f), f.commands, f.window, f.ctx);
  extension_dockable::ExtensionsFeature& extensions_feature = *extensions;
  features.push_back(std::move(extensions));
  // Achievements are step 6, right after the extensions' (5); their toasts
  // are the report feature's.
  features.push_back(
      std::make_unique<AchievementsFeature>(f.ctx, f.window, achievement_toasts, f.notices, system_clock()));
  // Then the welcome and the clone dialog: their dialogs come before the
  // other features' (the clone dialog under the add-capability dialog), and
  // their steps before the others', as among the window's own steps (6-8). What they hand the window
  // (a folder to open, a settings change) goes as commands, carried out at
  // the frame's next drain point.
  features.push_back(std::make_unique<WelcomeFeature>(f.ctx, f.commands, f.window, f.engine.shared_git_detection(),
                                                      f.model_usable, open_external_link_reporting, f.notices));
  // What's new lies on the welcome: its dialog right after it.
  features.push_back(std::make_unique<WhatsNewFeature>(f.ctx, f.settings, f.settings_file, f.whats_new_at_start,
                                                       open_external_link_reporting));
  features.push_back(std::make_unique<CloneFeature>(f.ctx, f.commands, f.window, system_folder_picker(), f.pickers,
                                                    platform::home_dir()));
  // The backup dialogs come right after the clone dialog.
  features.push_back(std::make_unique<backup_dialogs::BackupFeature>(f.ctx, f.window, backup_services(f)));
  // The Explorer is side-bar view 0: the first of the side-bar views
  // registered. It has no step; it reads source control's status, whose
  // feature is placed further down.
  auto scm = std::make_unique<source_control::SourceControlFeature>(
      f.ctx, f.commands, f.window, f.project_files.files,
      source_control::SidebarServices{
          open_external_link_reporting, std::string(welcome_dialog::kGitInstallHint),
          std::string(welcome_dialog::kGitDownloadUrl),
          [detection = f.engine.shared_git_detection()] { (void)git::redetect_git(*detection); },
          [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); },
          std::make_shared<scm_handoff::FileLinkedContext>()},
      [&panel = f.panel] { return panel.linked_run_ids(); }, std::make_shared<source_control::PanelAgentSide>(f.panel, f.commands));
  features.push_back(std::make_unique<file_tree::ExplorerFeature>(
      f.ctx, f.commands, f.project_files.explorer, scm->state()));
  f.panel.git_status_view = std::make_shared<source_control::StateGitStatus>(scm->state());
  WorkbenchHolders workbench{&scm->state()};
  // The terminal's drain was the window's own step 15a; no other feature
  // reads its tabs, so its place among the features' steps is free. A
  // command it cannot run is told on the agent panel's status line (and the
  // sign-in's status, when a sign-in asked).
  features.push_back(std::make_unique<TerminalFeature>(
      f.ctx, f.window, f.settings, f.notices, [&panel = f.panel](const std::string& text, bool for_sign_in) {
        panel.status_line = text;
        if (for_sign_in) panel.model_lists.sign_in_status = text;
      },
      TerminalFeature::ConsoleServices{&f.commands, &f.settings, &f.settings_file,
                                       &f.dock_states.of(DockSlot::Console), &f.engine.jobs()}));
  features.push_back(
      std::make_unique<search_tab::SearchFeature>(f.ctx, search_tab::SearchTabServices{}, f.commands, f.window));
  features.push_back(std::make_unique<artifacts_view::ArtifactsFeature>(
      artifacts_view::default_artifacts_view_services(f.engine.recall().sources(), f.notices, f.ctx), f.commands,
      f.window));
  features.push_back(
      std::make_unique<agents_view::AgentsFeature>(agents_services(f.engine, f.pickers), f.panel.services, f.commands, f.window));
  auto board = std::make_unique<board_tab::BoardFeature>(f.ctx, f.commands, f.window, board_parts(f));
  workbench.board = board.get();
  features.push_back(std::move(board));
  auto memory = std::make_unique<memory_views::MemoryViewsFeature>(
      memory_views::engine_memory_view_services(f.engine, f.ctx, f.notices), f.commands, f.window);
  workbench.memory = memory.get();
  features.push_back(std::move(memory));
  auto skills = std::make_unique<skills_tab::SkillsFeature>(skills_tab::engine_skills_tab_services(f.engine, f.ctx),
                                                            f.commands, f.window);
  workbench.skills = skills.get();
  features.push_back(std::move(skills));
  // Extension views read source control's branch and changes, the board's
  // missions and the memory and skills counts.
  extensions_feature.set_workbench_sources(feature_workbench_sources(workbench));
  features.push_back(std::make_unique<skills_tab::CommitWatchFeature>(
      f.window, [&engine = f.engine] { return engine.desktop_control().has_current_activity(); }, f.notices));
  // Updates: the drain and the hand-over, then the one automatic check.
  features.push_back(std::move(updates));
  auto cloud = std::make_unique<CloudFeature>(f.engine, f.ctx, f.phone, f.settings, f.settings_file);
  // The connect-phone dialog, over the companion's objects (it reloads the
  // cloud's devices when it closes on the managed relay), and the phone's
  // sign-in, project and git requests.
  std::unique_ptr<ConnectPhoneFeature> connect_phone;
  if (f.phone) {
    connect_phone = std::make_unique<ConnectPhoneFeature>(f.ctx, *f.phone, &cloud->controller(), f.settings,
                                                          f.settings_file, f.commands, f.window, &f.panel);
  }
  features.push_back(std::move(cloud));
  if (connect_phone) features.push_back(std::move(connect_phone));
  // The build caches' tidy: its notice goes to the shown chat and, as a
  // Notice event, to the paired phones.
  const auto phone_notices = std::make_shared<PanelPhoneNotices>(f.panel);
  features.push_back(std::make_unique<build_cache_tidy::BuildCacheTidyFeature>(
      f.ctx, f.commands, f.window, phone_notices));
  // The brain's maintenance passes: their notices go to the shown chat and,
  // as a Notice event, to the paired phones.
  features.push_back(std::make_unique<memory_upkeep::MemoryUpkeepFeature>(
      f.commands, f.window, memory_upkeep::pool_work(f.ctx, f.engine.maintenance()), phone_notices));
  // Source control's step was the window's steps 14-16 (the avatars'
  // setting, the drain, files changed), after the phone's and the cloud's
  // (13): it runs here now, at step 22, so the terminal's drain (15a) and the
  // file index's results (18) come before it; a restart of the index on a
  // change applies its results on the next pass.
  features.push_back(std::move(scm));
  features.push_back(std::make_unique<project_guide::ProjectGuideFeature>(f.ctx, f.commands, f.window));
  features.push_back(std::make_unique<perf_panel::PerformanceFeature>(f.ctx, f.window, f.commands,
                                                                      f.dock_states.of(DockSlot::Performance)));
  // Its keys are read at the window's global-shortcut point and it draws over the modals, whatever its place here.
  features.push_back(std::make_unique<command_palette::PaletteFeature>(f.ctx, f.commands, f.window, f.palette));
  // Its spotlight is drawn last of the UI pass, after the frame's own tour anchors.
  auto tours = std::make_unique<tours::ToursFeature>(f.ctx, f.commands, f.window.settings());
  features.push_back(std::make_unique<learning_dock::LearningDockFeature>(
      f.ctx, f.commands, f.settings, f.dock_states.of(DockSlot::Learning), *tours));
  features.push_back(std::move(tours));
  // The Extensions view is the last of the side-bar views registered, after
  // the Explorer and the others.
  features.push_back(std::make_unique<extension_dockable::ExtensionsViewFeature>(extensions_feature));
  return features;
}

}  // namespace vessarin::app
