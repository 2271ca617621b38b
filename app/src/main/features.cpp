// The window's features, one line each, in the order the App runs them.
// Where an order matters it is said beside the line.
#include "main/features.hpp"

#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_board_side.hpp"
#include "agent_panel/parts/portraits.hpp"
#include "agents_view/agents_feature.hpp"
#include "artifacts_view/artifacts_feature.hpp"
#include "backup_dialogs/backup_feature.hpp"
#include "board_tab/board_feature.hpp"
#include "build_cache_tidy/tidy_feature.hpp"
#include "chat_parts/run_services.hpp"
#include "clone_dialog/clone_feature.hpp"
#include "cloud_account/cloud_feature.hpp"
#include "command_palette/palette_feature.hpp"
#include "desktop/control_session.hpp"
#include "engine/engine.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "feedback/achievements_feature.hpp"
#include "feedback/feedback_feature.hpp"
#include "file_tree/explorer_feature.hpp"
#include "git/base/detect.hpp"
#include "learning_dock/learning_dock.hpp"
#include "main/connect_phone_host.hpp"
#include "main/docks/dock_pass.hpp"
#include "main/feature_services.hpp"
#include "main/shell/folder_watchers.hpp"
#include "main/projects/workspace_open.hpp"
#include "main/shell/shell_state.hpp"
#include "main/workbench_sources.hpp"
#include "memory_upkeep/upkeep_feature.hpp"
#include "memory_views/memory_feature.hpp"
#include "perf_panel/perf_feature.hpp"
#include "phone_link/panel_phone_notices.hpp"
#include "platform/machine_name.hpp"
#include "platform/paths.hpp"
#include "project_guide/guide_feature.hpp"
#include "sandbox/bwrap_sandbox.hpp"
#include "search_tab/search_feature.hpp"
#include "settings/settings.hpp"
#include "settings/user_files.hpp"
#include "settings_pages/codec_portraits.hpp"
#include "settings_window/settings_pages_feature.hpp"
#include "settings_window/settings_window_feature.hpp"
#include "skills/commit_watch_feature.hpp"
#include "skills/skills_feature.hpp"
#include "source_control/agent_side.hpp"
#include "source_control/source_control_feature.hpp"
#include "system_open/system_open.hpp"
#include "terminal/terminal_feature.hpp"
#include "tours/tours_feature.hpp"
#include "update/updates_feature.hpp"
#include "util/blocking_pool.hpp"
#include "util/env.hpp"
#include "util/time.hpp"
#include "util/version.hpp"
#include "welcome_dialog/welcome_dialog.hpp"
#include "welcome_dialog/welcome_feature.hpp"
#include "whats_new/whats_new_feature.hpp"

namespace vessarin::app {

void Features::stop_all() {
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) (*it)->stop();
  list_.clear();
  handles_ = {};
}

void make_features(const FeatureFacilities& f, Features& features) {
  // Files and links go to the system with a failed start told as a notice.
  const SystemOpener opener(f.notices);
  // The composer's file dialogs take turns with the features' dialogs.
  f.panel.composer.focus.pickers = f.pickers;
  // First: the report window is drawn before the other features' dialogs.
  // Its captures run at the frame's start and its toasts after the modals,
  // through their registry entries.
  std::vector<AchievementToast>& achievement_toasts =
      features.add(std::make_unique<FeedbackFeature>(f.ctx, f.engine.shared_git_detection(), f.settings_file, opener))
          .achievement_toasts();
  // The settings window's dialog comes right after the report window's. Its
  // pages are the App's and the features' settings-page entries.
  auto settings_window = std::make_unique<SettingsWindowFeature>(f.ctx);
  auto updates = std::make_unique<updates::UpdatesFeature>(
      f.ctx, f.commands, f.window, f.settings, f.settings_file,
      updates::UpdatesParts{updates::build_update_env(), updates::blocking_pool_poster(), updates::this_process_id(),
                            10, opener,
                            [&panel = f.panel, &window = f.window] {
                              const auto& project = window.workspace();
                              return project && panel.project_busy(*project).value_or(false);
                            },
                            [&panel = f.panel] { panel.reset_session(false); }});
  settings_window->set_first_step([u = updates.get()] { u->drain(); });
  features.add(std::move(settings_window));
  // The General page's "Codec portraits" section and its jobs.
  features.add(std::make_unique<settings_pages::CodecPortraitsFeature>(f.ctx, codec_portraits_services(f)));
  // The Safety, Editor and Help pages; the sandbox takes the stored grants now.
  features.add(std::make_unique<SettingsPagesFeature>(
      SettingsPagesFeature::Parts{f.ctx, f.commands, f.window, f.settings, f.engine.sandbox().grants(),
                                  system_folder_picker(), f.pickers, opener}));
  // The extensions' rescan and the host's steps are the first of the
  // features' steps: before the welcome's and the clone dialog's, so early
  // here (the report window before it has no step of its own; its dialog is
  // placed first among the dialogs).
  extension_dockable::ExtensionsFeature& extensions_feature = features.add(
      std::make_unique<extension_dockable::ExtensionsFeature>(extensions_services(f), f.commands, f.window, f.ctx));
  // Achievements step right after the extensions; their toasts are the
  // report feature's.
  features.add(
      std::make_unique<AchievementsFeature>(f.ctx, f.window, achievement_toasts, f.notices, system_clock()));
  // Then the welcome and the clone dialog: their dialogs come before the
  // other features' (the clone dialog under the add-capability dialog), and
  // their steps before the others'. What they hand the window
  // (a folder to open, a settings change) goes as commands, carried out at
  // the frame's next drain point.
  features.add(std::make_unique<WelcomeFeature>(f.ctx, f.commands, f.window, f.engine.shared_git_detection(),
                                                f.model_usable, opener, f.notices));
  // What's new lies on the welcome: its dialog right after it.
  features.add(std::make_unique<WhatsNewFeature>(
      f.ctx, f.settings,
      [&commands = f.commands](settings::StartupSettings seen) {
        commands.push(cmd::SetSettings<settings::StartupSettings>{std::move(seen)});
      },
      f.whats_new_at_start, opener));
  features.add(std::make_unique<CloneFeature>(f.ctx, f.commands, f.window, system_folder_picker(), f.pickers,
                                              platform::home_dir()));
  // The backup dialogs come right after the clone dialog.
  features.add(std::make_unique<backup_dialogs::BackupFeature>(f.ctx, f.window, backup_services(f)));
  // The Explorer is side-bar view 0: the first of the side-bar views
  // registered. It has no step; it reads source control's status, whose
  // feature is placed further down.
  auto scm = std::make_unique<source_control::SourceControlFeature>(
      f.ctx, f.commands, f.window, f.project_files.files,
      source_control::SidebarServices{
          opener, std::string(welcome_dialog::kGitInstallHint),
          std::string(welcome_dialog::kGitDownloadUrl),
          [detection = f.engine.shared_git_detection()] { (void)git::redetect_git(*detection); },
          [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); },
          std::make_shared<scm_handoff::FileLinkedContext>()},
      [&panel = f.panel] { return panel.linked_run_ids(); }, std::make_shared<source_control::PanelAgentSide>(f.panel, f.commands));
  features.add(std::make_unique<file_tree::ExplorerFeature>(
      f.ctx, f.commands, f.project_files.explorer, scm->state()));
  f.panel.composer.git_status_view = std::make_shared<source_control::StateGitStatus>(scm->state());
  WorkbenchHolders workbench{&scm->state()};
  // No other feature reads the terminal's tabs, so its place among the
  // features' steps is free. A
  // command it cannot run is told on the agent panel's status line (and the
  // sign-in's status, when a sign-in asked).
  features.add(std::make_unique<TerminalFeature>(
      f.ctx, f.window, f.settings, f.notices, [&panel = f.panel](const std::string& text, bool for_sign_in) {
        panel.set_notice(text);
        if (for_sign_in) panel.model_lists.sign_in_status = text;
      },
      TerminalFeature::ConsoleServices{&f.commands, &f.dock_states.of(DockSlot::Console), &f.engine.jobs()}));
  features.add(
      std::make_unique<search_tab::SearchFeature>(f.ctx, search_tab::SearchTabServices{}, f.commands, f.window));
  features.add(std::make_unique<artifacts_view::ArtifactsFeature>(
      artifacts_view::default_artifacts_view_services(f.engine.recall().sources(), f.notices, f.ctx), f.commands,
      f.window));
  features.add(
      std::make_unique<agents_view::AgentsFeature>(agents_services(f.engine, f.pickers), f.panel.services, f.commands, f.window));
  workbench.board =
      &features.add(std::make_unique<board_tab::BoardFeature>(f.ctx, f.commands, f.window, agent_panel::panel_board_parts(f.panel, f.engine)));
  workbench.memory = &features.add(std::make_unique<memory_views::MemoryViewsFeature>(
      memory_views::engine_memory_view_services(f.engine, f.ctx, f.notices), f.commands, f.window));
  workbench.skills = &features.add(std::make_unique<skills_tab::SkillsFeature>(
      skills_tab::engine_skills_tab_services(f.engine, f.ctx), f.commands, f.window));
  // Extension views read source control's branch and changes, the board's
  // missions and the memory and skills counts.
  extensions_feature.set_workbench_sources(feature_workbench_sources(workbench));
  features.add(std::make_unique<skills_tab::CommitWatchFeature>(
      f.window, [&engine = f.engine] { return engine.desktop_control().has_current_activity(); }, f.notices));
  // Updates: the drain and the hand-over, then the one automatic check.
  features.add(std::move(updates));
  auto cloud = std::make_unique<CloudFeature>(f.engine, f.ctx, f.phone, f.settings, f.commands);
  // The connect-phone dialog, over the companion's objects (it reloads the
  // cloud's devices when it closes on the managed relay), and the phone's
  // sign-in, project and git requests.
  std::unique_ptr<ConnectPhoneFeature> connect_phone;
  if (f.phone) {
    connect_phone = std::make_unique<ConnectPhoneFeature>(f.ctx, *f.phone, &cloud->controller(), f.settings,
                                                          f.settings_file, f.commands, f.window, &f.panel);
  }
  features.add(std::move(cloud));
  if (connect_phone) features.add(std::move(connect_phone));
  // The build caches' tidy: its notice goes to the shown chat and, as a
  // Notice event, to the paired phones.
  const std::shared_ptr<PhoneNotices> phone_notices = agent_panel::panel_phone_notices(f.panel.services);
  features.add(std::make_unique<build_cache_tidy::BuildCacheTidyFeature>(
      f.ctx, f.commands, f.window, phone_notices));
  // The brain's maintenance passes: their notices go to the shown chat and,
  // as a Notice event, to the paired phones.
  features.add(std::make_unique<memory_upkeep::MemoryUpkeepFeature>(
      f.commands, f.window, memory_upkeep::pool_work(f.ctx, f.engine.maintenance()), phone_notices));
  // Source control's step (the avatars' setting, the drain, files changed)
  // comes after the phone's, the cloud's and the terminal's, and after the
  // window's own file index results; a restart of the index on a change
  // applies its results on the next pass.
  features.add(std::move(scm));
  features.add(std::make_unique<project_guide::ProjectGuideFeature>(f.ctx, f.commands, f.window));
  features.add(std::make_unique<perf_panel::PerformanceFeature>(f.ctx, f.window, f.commands,
                                                                f.dock_states.of(DockSlot::Performance)));
  // Its keys are read at the window's global-shortcut point and it draws over the modals, whatever its place here.
  features.add(std::make_unique<command_palette::PaletteFeature>(f.ctx, f.commands, f.window, f.palette));
  // Its spotlight is drawn last of the UI pass, after the frame's own tour anchors.
  auto tours = std::make_unique<tours::ToursFeature>(f.ctx, f.commands, f.window.settings());
  features.add(std::make_unique<learning_dock::LearningDockFeature>(
      f.ctx, f.commands, f.settings, f.dock_states.of(DockSlot::Learning), *tours));
  features.add(std::move(tours));
  // The Extensions view is the last of the side-bar views registered, after
  // the Explorer and the others.
  features.add(std::make_unique<extension_dockable::ExtensionsViewFeature>(extensions_feature));
}

}  // namespace vessarin::app
