// The commands features push on the window's list, carried out by the frame
// at its fixed drain points in the order they were pushed. A command whose
// subsystem is not part of this build tells the operator so by name; the
// issue that builds the subsystem replaces that answer with its call.
#include "agent_panel/composer/composer_actions.hpp"
#include "main/app.hpp"
#include "util/overloaded.hpp"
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
  std::visit(
      Overloaded{
          [&](const cmd::OpenFile& open) {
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
          },
          [&](const cmd::OpenNamedFile& open) { open_named_file(open.path); },
          [&](const cmd::PreviewMarkdown& preview) {
            if (is_markdown_path(preview.path)) {
              if (active_project_.editor) {
                active_project_.editor->open_preview(preview.path);
              } else {
                window_.editor_preview_request = preview.path;
              }
              ctx_.request_repaint("markdown preview");
            }
            shell_.centre_view = CentreView::Editor;
          },
          [&](const cmd::ShowCentreView& show) { show_centre_view(show.view); },
          [&](const cmd::ShowSideBarView& show) {
            shell_.sidebar_visible = true;
            selected_extension_view_.reset();
            shell_.sidebar_view = show.view;
            settings_.tab = show.view;
            (void)settings_.save(*settings_file_);
            ctx_.request_repaint("side bar view");
          },
          [&](const cmd::PutPromptInComposer& put) { put_prompt_in_composer(put.prompt); },
          [&](const cmd::ShowAgentPanel&) { show_agent_panel(); },
          [&](const cmd::CloseSettingsWindow&) { close_settings_window(); },
          [&](const cmd::TogglePerformanceOverlay&) { toggle_performance_overlay(); },
          [&](const cmd::OpenWorkspace& open) { open_workspace(open.folder); },
          [&](const cmd::PickWorkspace&) { pick_and_open_workspace(); },
          [&](const cmd::RemoveRecentProject& remove) { remove_recent_project(remove.folder); },
          [&](const cmd::OpenAccountManager&) { open_account_manager(); },
          [&](const cmd::OpenDialog& open) {
            if (const WindowEntry* dialog = registry_.dialog(open.id)) {
              dialog->open();
              ctx_.request_repaint("dialog opened");
            } else {
              missing_service(("The " + open.id + " dialog is not part of this build yet.").c_str());
            }
          },
          [&](const cmd::StartMemoryTidy&) {
            agent_panel::queue_memory_cleanup(*agent_panel_);
            ctx_.request_repaint("memory tidy");
          },
          [&](const cmd::StartProjectRun&) {
            settings_.agent_panel_visible = true;
            missing_service("The project-start run is not part of this build yet (composer).");
          },
          [&](const cmd::SubmitPrompt& prompt) {
            settings_.agent_panel_visible = true;
            // Until the composer's queue takes prompts from the window, the
            // prompt waits in the composer.
            window_.composer_prompt = prompt.prompt;
          },
          [&](const cmd::ResumeMission&) {
            show_agent_panel();
            if (active_project_.workspace) {
              missing_service("Resuming a mission is not part of this build yet (agent panel).");
            }
          },
          [&](const cmd::BoardAction& action) { apply_board_action(action); },
          [&](const cmd::ShowBoardItem& show) {
            show_centre_view(CentreView::Board);
            // A campaign: the project's board expands it, selects its first
            // shown mission and asks its view to bring it into view. A
            // mission's own focus joins with the mission board tab.
            if (show.campaign && active_project_.workspace) {
              if (board::BoardTab* board = project_board(*active_project_.workspace)) board->focus_campaign(show.id);
            }
          },
          [&](const cmd::SelectBoardItem&) {
            // The selection joins with the mission board.
          },
          [&](const cmd::RevealCall& reveal) { reveal_conversation_item(reveal); },
          [&](const cmd::SavePanelSettings&) { save_panel_settings(); },
          [&](const cmd::MarkConsoleIntroSeen&) {
            settings_.console_intro_seen = true;
            (void)settings_.save(*settings_file_);
          },
          [&](const cmd::ShowFileDiff& show) { show_file_diff(show); },
          [&](const cmd::ShowCommitHistory&) {
            // The graph lives in the Source Control view; asking for it is
            // asking for a fresh status and history.
            apply_command(cmd::ShowSideBarView{SidebarView::SourceControl});
            source_control_->refresh();
          },
      },
      command);
}

void App::show_file_diff(const cmd::ShowFileDiff& show) {
  if (!active_project_.workspace || !source_control_->root()) return;  // no repository to ask: dropped
  apply_command(cmd::ShowSideBarView{SidebarView::SourceControl});
  if (registry_.centre_view(CentreView::SourceControl) != nullptr) {
    show_centre_view(CentreView::SourceControl);
  } else {
    missing_service("The diff view is not part of this build yet (source control).");
  }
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
    default:
      if (board.kind == BoardRequestKind::Launch || board.kind == BoardRequestKind::Ship) show_agent_panel();
      if (!active_project_.workspace) return;  // needs a project: dropped
      missing_service("Campaign actions are not part of this build yet (mission board).");
      return;
  }
}

}  // namespace vessarin::app
