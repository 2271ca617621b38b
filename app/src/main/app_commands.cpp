// The commands features push on the window's list, carried out by the frame
// at its fixed drain points in the order they were pushed, and the handlers
// of the commands the App itself carries out. Every command kind the window
// knows has one handler; the features register theirs (main/features.cpp).
#include "agent_panel/composer/composer_actions.hpp"
#include "main/app.hpp"
#include <stdexcept>
#include <string>

#include "util/result.hpp"
#include "util/text.hpp"

namespace vessarin::app {

namespace {

// Commands a command pushes are carried out in the same drain, up to this
// many rounds; whatever is left waits for the next drain point.
constexpr int kDrainRounds = 4;

bool is_markdown_path(const stdfs::path& path) {
  const std::string ext = text::to_lower_ascii(path.extension().string());
  return ext == ".md" || ext == ".markdown";
}

}  // namespace

void App::run_commands() {
  for (int round = 0; round < kDrainRounds && !commands_->empty(); ++round) {
    for (const AppCommand& command : commands_->take_all()) apply_command(command);
  }
}

void App::follow_side_bar() {
  shell_.centre_view = untie_centre(centre_after_sidebar(shell_.centre_view, shell_.sidebar_view, false, false),
                                    shell_.sidebar_view);
}

void App::show_centre_view(CentreView view) {
  if (view == CentreView::SourceControl || view == CentreView::Editor) {
    shell_.centre_view = centre_after_sidebar(shell_.centre_view, shell_.sidebar_view,
                                              view == CentreView::SourceControl, view == CentreView::Editor);
    return;
  }
  // A tied view brings its side-bar view along.
  if (const auto tied = tied_sidebar_view(view)) {
    shell_.sidebar_visible = true;
    shell_.sidebar_view = *tied;
  }
  shell_.centre_view = view;
}

void App::apply_command(const AppCommand& command) {
  // Only a command someone handles reaches the list; one the App runs
  // itself is checked the same way.
  if (!handlers_.run(command)) refuse_command(command);
}

void App::install_window_commands() {
  CommandHandlers& on = handlers_;
  on.on<cmd::OpenFile>([this](const cmd::OpenFile& open) {
    // Documents go to the system's application (never an executable:
    // open_with_system refuses those), everything else to the editor.
    if (opens_externally(open.path)) {
      if (auto error = open_with_system(open.path)) {
        shell_.file_open_error = *error;
        push_toast(*error);
      }
      return;
    }
    open_in_editor(open.path, open.line, open.text);
    shell_.centre_view = CentreView::Editor;
  });
  on.on<cmd::OpenNamedFile>([this](const cmd::OpenNamedFile& open) { open_named_file(open.path); });
  on.on<cmd::PreviewMarkdown>([this](const cmd::PreviewMarkdown& preview) {
    if (is_markdown_path(preview.path)) {
      if (active_project_.editor) {
        active_project_.editor->open_preview(preview.path);
      } else {
        parked_for_editor_.push_back(preview);
      }
      ctx_.request_repaint("markdown preview");
    }
    shell_.centre_view = CentreView::Editor;
  });
  on.on<cmd::ShowCentreView>([this](const cmd::ShowCentreView& show) { show_centre_view(show.view); });
  on.on<cmd::ShowSideBarView>([this](const cmd::ShowSideBarView& show) {
    shell_.sidebar_visible = true;
    selected_extension_view_.reset();
    shell_.sidebar_view = show.view;
    settings_.tab = show.view;
    (void)settings_.save(*settings_file_);
    ctx_.request_repaint("side bar view");
  });
  on.on<cmd::PutPromptInComposer>([this](const cmd::PutPromptInComposer& put) { put_prompt_in_composer(put.prompt); });
  on.on<cmd::ShowAgentPanel>([this](const cmd::ShowAgentPanel&) { show_agent_panel(); });
  on.on<cmd::CloseSettingsWindow>([this](const cmd::CloseSettingsWindow&) { close_settings_window(); });
  on.on<cmd::TogglePerformanceOverlay>([this](const cmd::TogglePerformanceOverlay&) { toggle_performance_overlay(); });
  on.on<cmd::OpenWorkspace>([this](const cmd::OpenWorkspace& open) { open_workspace(open.folder); });
  on.on<cmd::PickWorkspace>([this](const cmd::PickWorkspace&) { pick_and_open_workspace(); });
  on.on<cmd::RemoveRecentProject>([this](const cmd::RemoveRecentProject& remove) {
    remove_recent_project(remove.folder);
  });
  on.on<cmd::OpenAccountManager>([this](const cmd::OpenAccountManager&) { open_account_manager(); });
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
  on.on<cmd::StartMemoryTidy>([this](const cmd::StartMemoryTidy&) {
    agent_panel::queue_memory_cleanup(agent_panel_->visible());
    ctx_.request_repaint("memory tidy");
  });
  on.on<cmd::SubmitPrompt>([this](const cmd::SubmitPrompt& prompt) {
    settings_.agent_panel_visible = true;
    // Until the composer's queue takes prompts from the window, the
    // prompt waits in the composer.
    window_.composer_prompt = prompt.prompt;
  });
  on.on<cmd::BoardAction>([this](const cmd::BoardAction& action) { apply_board_action(action); });
  on.on<cmd::ShowBoardItem>([this](const cmd::ShowBoardItem& show) {
    show_centre_view(CentreView::Board);
    // A campaign: the project's board expands it, selects its first shown
    // mission and asks its view to bring it into view.
    if (show.campaign && active_project_.workspace) {
      if (board::BoardTab* board = project_board(*active_project_.workspace)) board->focus_campaign(show.id);
    }
  });
  on.on<cmd::SelectBoardItem>([this](const cmd::SelectBoardItem& select) {
    // The board's model keeps the selection for the views that show it.
    if (!active_project_.workspace) return;
    if (board::BoardTab* board = project_board(*active_project_.workspace)) board->selected_mission = select.id;
  });
  on.on<cmd::RevealCall>([this](const cmd::RevealCall& reveal) { reveal_conversation_item(reveal); });
  on.on<cmd::SavePanelSettings>([this](const cmd::SavePanelSettings&) { save_panel_settings(); });
  on.on<cmd::MarkConsoleIntroSeen>([this](const cmd::MarkConsoleIntroSeen&) {
    settings_.console_intro_seen = true;
    (void)settings_.save(*settings_file_);
  });
  on.on<cmd::ShowFileDiff>([this](const cmd::ShowFileDiff& show) { show_file_diff(show); });
  on.on<cmd::ShowCommitHistory>([this](const cmd::ShowCommitHistory&) {
    // The graph lives in the Source Control view; asking for it is asking
    // for a fresh status and history.
    apply_command(cmd::ShowSideBarView{SidebarView::SourceControl});
    source_control_->refresh();
  });
  on.on<cmd::RefreshAgentRoster>([this](const cmd::RefreshAgentRoster&) {
    if (active_project_.workspace && agent_panel_) agent_panel_->refresh_roster(ctx_, *active_project_.workspace, true);
  });
  // A command for a new terminal session (the GitHub sign-in's login) runs
  // in the open workspace's embedded terminal. A refusal (no workspace, the
  // shell did not start) is told where the sign-in asked; a login made in
  // any other terminal is still found by the panel's GitHub recheck.
  on.on<cmd::RunInTerminal>([this](const cmd::RunInTerminal& run) {
    const Status ran = terminal_->run_in_terminal(active_project_.workspace, run.command);
    if (!ran) {
      const std::string refused = "Couldn't open terminal: " + ran.error().message;
      agent_panel_->status_line = refused;
      agent_panel_->model_lists.sign_in_status = refused;
    }
    ctx_.request_repaint("terminal request");
  });
  on.on<cmd::ShowNotice>([this](const cmd::ShowNotice& notice) { push_toast(notice.text); });
}

void App::show_file_diff(const cmd::ShowFileDiff& show) {
  if (!active_project_.workspace || !source_control_->root()) return;  // no repository to ask: dropped
  apply_command(cmd::ShowSideBarView{SidebarView::SourceControl});
  // The diff beside the side bar, once the diff view is registered.
  if (registry_.centre_view(CentreView::SourceControl) != nullptr) show_centre_view(CentreView::SourceControl);
  // A fresh status first, so the diff is keyed against what the disk holds
  // by the time it shows; the diff job starts now from the cache or git.
  source_control_->invalidate();
  source_control_->select_change(source_control_->status_path_of(show.path), show.staged);
}

void App::apply_board_action(const cmd::BoardAction& board) {
  switch (board.kind) {
    case BoardRequestKind::Compose:
      show_agent_panel();
      // Only into an empty composer: what the operator is writing stays.
      if ((!window_.composer_prompt || text::trim(*window_.composer_prompt).empty()) &&
          text::trim(agent_panel_->visible().prompts.composer_text).empty()) {
        window_.composer_prompt = board.payload;
      }
      return;
    case BoardRequestKind::LaunchTest: {
      show_agent_panel();
      const std::string& id = board.payload;
      apply_command(cmd::SubmitPrompt{
          "Campaign `" + id +
              "` is ready for user review. Launch the project with the campaign changes so I can test it. Use the "
              "campaign integration branch/worktree if it exists, run the app with the normal project command, and "
              "tell me exactly what is running and what I should test. Do not merge to main yet.",
          "Launch test \u2014 campaign `" + id + "`"});
      return;
    }
  }
}

}  // namespace vessarin::app
