// The commands features push on the window's list, carried out by the frame
// at its fixed drain points in the order they were pushed, and the handlers
// of the commands the App itself carries out. Every command kind the window
// knows has one handler; the features register theirs (main/features.cpp).
#include "campaign_scheduler/campaign_ops.hpp"
#include "campaign_scheduler/campaign_shipping.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "recall/artifacts.hpp"

#include <imgui.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "git/base/detect.hpp"
#include "platform/paths.hpp"
#include "system_open/system_open.hpp"
#include "util/blocking_pool.hpp"
#include "util/result.hpp"
#include "util/text.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app {

namespace {

// Commands a command pushes are carried out in the same drain, up to this
// many rounds; whatever is left waits for the next drain point.
constexpr int kDrainRounds = 4;

// What an agent log that does not exist yet is started with, so the opener
// shows something that says what will fill it.
constexpr std::string_view kRunLogStarter =
    "No agent runs logged yet. Send a message in the agent panel and this file will fill with the run timeline.\n";

}  // namespace

void App::run_commands() {
  for (int round = 0; round < kDrainRounds && !commands_->empty(); ++round) {
    for (const AppCommand& command : commands_->take_all()) apply_command(command);
  }
}

void App::follow_side_bar() {
  const CentreView after = centre_after_sidebar(shell_.centre_view, shell_.sidebar_view, false, false);
  // A centre view tied to a side-bar view this build has not got stays on
  // whatever side bar is shown (the board before its Missions view).
  const auto tied = tied_sidebar_view(after);
  const bool tie_held = tied && registry_.side_bar_view(*tied) != nullptr;
  shell_.centre_view = tied && !tie_held ? after : untie_centre(after, shell_.sidebar_view);
}

void App::show_centre_view(CentreView view) {
  if (view == CentreView::SourceControl || view == CentreView::Editor) {
    shell_.centre_view = centre_after_sidebar(shell_.centre_view, shell_.sidebar_view,
                                              view == CentreView::SourceControl, view == CentreView::Editor);
    return;
  }
  // A tied view brings its side-bar view along, when this build has it.
  // Without it the view shows beside the side bar that is there, unless
  // that one holds the centre for its own view (Memory, Skills): then
  // beside the Explorer.
  if (const auto tied = tied_sidebar_view(view)) {
    if (registry_.side_bar_view(*tied) != nullptr) {
      shell_.sidebar_visible = true;
      shell_.sidebar_view = *tied;
    } else if (shell_.sidebar_view == SidebarView::Memory || shell_.sidebar_view == SidebarView::Skills) {
      shell_.sidebar_view = SidebarView::Files;
    }
  }
  shell_.centre_view = view;
}

void App::apply_command(const AppCommand& command) {
  // Only a command someone handles reaches the list; one the App runs
  // itself is checked the same way.
  if (!handlers_.run(command)) refuse_command(command);
}

template <class S>
void App::install_set_settings(CommandHandlers& on, S) {
  on.on<cmd::SetSettings<S>>([this](const cmd::SetSettings<S>& set) {
    settings::section_of<S>(settings_) = set.value;
    settings_file_->request_save();
  });
}

void App::install_window_commands() {
  CommandHandlers& on = handlers_;
  on.on<cmd::OpenFile>([this, opener = SystemOpener(NoticeSink::to_channel(operator_notices_))](
                           const cmd::OpenFile& open) {
    // Documents go to the system's application (never an executable:
    // open_with_system refuses those), everything else to the editor.
    if (opens_externally(open.path)) {
      if (auto error = opener.open_with_system(open.path)) {
        shell_.file_open_error = *error;
        push_toast(*error);
      }
      return;
    }
    projects_->open_in_editor(open.path, open.line, open.text, open.take_keyboard);
    shell_.centre_view = CentreView::Editor;
  });
  on.on<cmd::ShowCentreView>([this](const cmd::ShowCentreView& show) { show_centre_view(show.view); });
  on.on<cmd::ShowSideBarView>([this](const cmd::ShowSideBarView& show) {
    // A view this build has not got (or does not offer now) would leave the
    // side bar blank: the one shown stays.
    if (!registry_.offers_side_bar_view(show.view)) return;
    shell_.sidebar_visible = true;
    if (ExtensionViewChoice* choice = registry_.extension_view_choice()) choice->close();
    shell_.sidebar_view = show.view;
    settings_.tab = show.view;
    settings_file_->request_save();
    ctx_.request_repaint("side bar view");
  });
  on.on<cmd::SetMemoryToTidy>([this](const cmd::SetMemoryToTidy& set) {
    shell_.memory_to_tidy = set.count;
    ctx_.request_repaint("memory to tidy");
  });
  on.on<cmd::SetApprovals>([this](const cmd::SetApprovals& set) {
    settings_.command_approval = set.command_approval;
    settings_.edit_review = set.edit_review;
    settings_file_->request_save();
  });
  // A failed save is the settings file's to report.
  on.on<cmd::MarkOnboardingDone>([this](const cmd::MarkOnboardingDone&) {
    settings_.onboarding_done = true;
    settings_file_->request_save();
  });
  // A dialog is opened by its id; the ones that are asked for by name are
  // drawn only when registered, so an id nobody registered is a fault of
  // the asking code.
  on.on<cmd::OpenDialog>([this](const cmd::OpenDialog& open) {
    const WindowEntry* dialog = registry_.dialog(open.id);
    if (dialog == nullptr) {
      refuse_command(open, "no dialog '" + open.id + "' is registered");
      return;
    }
    dialog->open();
    ctx_.request_repaint("dialog opened");
  });
  on.on<cmd::BoardAction>([this](const cmd::BoardAction& action) { apply_board_action(action); });
  on.on<cmd::MarkConsoleIntroSeen>([this](const cmd::MarkConsoleIntroSeen&) {
    settings_.console_intro_seen = true;
    settings_file_->request_save();
  });
  on.on<cmd::ShowNotice>([this](const cmd::ShowNotice& notice) { push_toast(notice.text); });
  // Each settings section is replaced whole and saved by the next logic pass.
  std::apply([this, &on](auto... section) { (install_set_settings(on, section), ...); },
             settings::SettingsSections{});
  install_palette_commands();
  agent_side_->install(on);
  // Opening and dropping projects, the markdown preview and the
  // past-conversations window are the project side's.
  projects_->install_commands(on);
}

// What the command palette's own rows ask for (the title bar's project
// switcher and the shortcuts ask for some of the same).
void App::install_palette_commands() {
  CommandHandlers& on = handlers_;
  const SystemOpener opener(NoticeSink::to_channel(operator_notices_));
  on.on<cmd::OpenThemesFolder>([this, opener](const cmd::OpenThemesFolder&) {
    if (!themes_.registry.dir) {
      push_toast("Could not resolve the themes directory on this OS.");
      return;
    }
    std::error_code ec;
    stdfs::create_directories(*themes_.registry.dir, ec);
    (void)opener.open_with_system(*themes_.registry.dir);
  });
  on.on<cmd::OpenRunLog>([this, opener](const cmd::OpenRunLog&) {
    if (!projects_->workspace()) return;
    const stdfs::path log = platform::WorkspacePaths{*projects_->workspace()}.agent_log();
    // The starter text is written off the frame; the opener is handed the
    // file once it is there.
    try {
      BlockingPool::global().post([log, opener] {
        workspace::write_file_if_missing(log, kRunLogStarter);
        (void)opener.open_with_system(log);
      });
    } catch (...) {
      push_toast("Could not open " + log.string() + ": no worker thread could be had");
    }
  });
  on.on<cmd::ApplyTheme>([this](const cmd::ApplyTheme& apply) {
    // The general section with the theme is stored at once, as a page's
    // change is at the drain.
    const SettingsStore store = [this](settings::SectionValue section) {
      run_command(set_settings(std::move(section)));
    };
    theme::select_theme(themes_, settings_, store, ctx_, apply.id);
  });
  // The Memory view shows what the kickoff's run will store. Only the view
  // changes: whether the side bar is shown stays as it is.
  on.on<cmd::InitializeProjectMemory>([this](const cmd::InitializeProjectMemory&) {
    if (registry_.offers_side_bar_view(SidebarView::Memory)) {
      if (ExtensionViewChoice* choice = registry_.extension_view_choice()) choice->close();
      shell_.sidebar_view = SidebarView::Memory;
    }
    commands_->push(cmd::StartProjectRun{});
    ctx_.request_repaint("initialize project memory");
  });
  on.on<cmd::ShowProjectsHome>([this](const cmd::ShowProjectsHome&) {
    shell_.sidebar_view = SidebarView::Files;
    shell_.centre_view = CentreView::Projects;
    ctx_.request_repaint("projects home");
  });
  on.on<cmd::RevealWorkspace>([this, opener](const cmd::RevealWorkspace&) {
    if (projects_->workspace()) (void)opener.open_with_system(*projects_->workspace());
  });
  // The command as the extension lists it now, so a rescan between the ask
  // and here runs nothing rather than another command; a disabled
  // extension's commands do not run.
  on.on<cmd::RunExtensionCommand>([this](const cmd::RunExtensionCommand& run) {
    if (!extensions::extension_enabled(run.extension_id, settings_.disabled_extensions)) return;
    for (const extensions::InstalledExtension& ext :
         feature<extension_dockable::ExtensionsFeature>().installed_extensions()) {
      if (ext.manifest.id != run.extension_id) continue;
      const auto& listed = ext.manifest.commands;
      if (run.index >= listed.size() || listed[run.index].title != run.title) return;
      // A copy: the action may rescan the extensions, replacing the list.
      commands_->push(cmd::RunExtensionAction{std::make_shared<const extensions::ExtAction>(listed[run.index].action),
                                              run.extension_id, std::nullopt});
      return;
    }
  });
}

void App::open_report(const std::string& payload, const std::optional<std::filesystem::path>& artifact_file) {
  // The Missions side bar gives way to the Explorer, which shows the file.
  auto leave_missions = [this] {
    if (shell_.sidebar_view == SidebarView::Missions) apply_command(cmd::ShowSideBarView{SidebarView::Files});
  };
  if (artifact_file) {
    apply_command(cmd::OpenFile{*artifact_file, {}, {}, {}});
    leave_missions();
    return;
  }
  if (agent_side_->open_named_file(payload)) leave_missions();
}

void App::take_report_lookups() {
  while (std::optional<ReportLookup> r = report_lookups_->try_recv()) {
    if (!projects_->workspace() || !workspace::paths_equal(*projects_->workspace(), r->workspace)) continue;
    open_report(r->payload, r->path);
  }
}

void App::apply_board_action(const cmd::BoardAction& board) {
  switch (board.kind) {
    case BoardRequestKind::Compose: {
      agent_side_->show_panel();
      // Only into an empty composer: what the operator is writing stays.
      std::optional<std::string>& prompt = agent_side_->composer_prompt();
      if ((!prompt || text::trim(*prompt).empty()) &&
          text::trim(agent_side_->panel().visible().prompts.composer_text).empty()) {
        prompt = board.payload;
      }
      return;
    }
    case BoardRequestKind::LaunchTest: {
      agent_side_->show_panel();
      const std::string& id = board.payload;
      apply_command(cmd::SubmitPrompt{
          "Campaign `" + id +
              "` is ready for user review. Launch the project with the campaign changes so I can test it. Use the "
              "campaign integration branch/worktree if it exists, run the app with the normal project command, and "
              "tell me exactly what is running and what I should test. Do not merge to main yet.",
          "Launch test \u2014 campaign `" + id + "`"});
      return;
    }
    case BoardRequestKind::Launch: {
      // Start and Resume take the same way in as every other start: the
      // campaign must have missions and the run limits must admit it; its
      // approach follows the panel's isolation and its failed and blocked
      // missions open again. A refusal says so in the panel and leaves the
      // conductor's campaign as it was.
      agent_side_->show_panel();
      if (!projects_->workspace()) return;
      agent_panel::AgentPanel& panel = agent_side_->panel();
      if (!panel.shown().folder.empty() && panel.shown().folder != *projects_->workspace()) return;
      // The count and the writes answer at a later frame's drain.
      (void)agent_panel::campaigns::launch_campaign_mission(panel.services, panel.shown(), *projects_->workspace(),
                                                            board.payload, true, "campaign start");
      return;
    }
    case BoardRequestKind::Abort: {
      if (!projects_->workspace()) return;
      agent_panel::AgentPanel& panel = agent_side_->panel();
      agent_panel::abort_campaign_from_panel(panel.services, panel.visible(), *projects_->workspace(), board.payload);
      return;
    }
    case BoardRequestKind::OpenArtifact: {
      // The campaign keeps its report's artifact id: its body file opens in
      // the editor. A campaign card hands the report's path instead, which
      // opens as a file; neither: the panel's status line says so. The
      // artifacts are read on the pool; take_report_lookups carries on.
      if (!projects_->workspace()) {
        open_report(board.payload);
        return;
      }
      BlockingPool::global().post([workspace = *projects_->workspace(), payload = board.payload,
                                   results = report_lookups_, ctx = ctx_] {
        ReportLookup out{workspace, payload, std::nullopt};
        for (const recall::Artifact& artifact : recall::load_artifacts(workspace)) {
          if (artifact.id != payload) continue;
          out.path = recall::artifact_path(workspace, artifact.slug);
          if (out.path) break;
        }
        results->send(std::move(out));
        ctx.request_repaint("report lookup");
      });
      return;
    }
    case BoardRequestKind::Ship: {
      agent_side_->show_panel();
      if (!projects_->workspace()) return;
      agent_panel::AgentPanel& panel = agent_side_->panel();
      agent_panel::start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(),
                                           *projects_->workspace(), board.payload, false);
      return;
    }
  }
}

}  // namespace vessarin::app
