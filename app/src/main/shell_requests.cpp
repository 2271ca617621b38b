// The shell requests the regions post while they are drawn, applied by the
// frame at its two fixed points: right after the side bar, and right after
// the centre. Each slot is taken when applied, so it acts once.
#include "main/app.hpp"
#include "util/text.hpp"

namespace vessarin::app {

namespace {

bool is_markdown_path(const stdfs::path& path) {
  const std::string ext = text::to_lower_ascii(path.extension().string());
  return ext == ".md" || ext == ".markdown";
}

}  // namespace

void App::apply_sidebar_requests() {
  ShellRequests& r = requests_;
  // 1. The side bar's flags.
  shell_.centre_view = centre_after_sidebar(shell_.centre_view, shell_.sidebar_view, r.show_diff, r.show_editor);
  // 2. Markdown preview.
  if (auto path = std::exchange(r.preview_request, std::nullopt)) {
    if (is_markdown_path(*path)) {
      if (frame_hooks_.editor_preview) {
        frame_hooks_.editor_preview(*path);
      } else {
        missing_service("The markdown preview is not part of this build yet (editor).");
      }
    }
    shell_.centre_view = CentreView::Editor;
  }
  // 3. Open a file: documents go to the system's application (never an
  // executable: open_with_system refuses those), everything else opens in
  // the editor.
  if (auto open = std::exchange(r.open_request, std::nullopt)) {
    if (opens_externally(open->path)) {
      if (auto error = open_with_system(open->path)) {
        r.file_open_error = *error;
        push_toast(*error);
      }
    } else {
      if (frame_hooks_.editor_open_file) {
        frame_hooks_.editor_open_file(open->path, open->line, open->column);
      } else {
        open_in_editor(open->path);
      }
      shell_.centre_view = CentreView::Editor;
    }
  }
  // 4. Tied views follow the side bar.
  shell_.centre_view = untie_centre(shell_.centre_view, shell_.sidebar_view);
  // 5. Runs and prompts.
  if (std::exchange(r.memory_tidy_request, false)) {
    if (frame_hooks_.start_memory_tidy) {
      frame_hooks_.start_memory_tidy();
    } else {
      missing_service("The memory clean-up run is not part of this build yet (agent panel).");
    }
  }
  if (std::exchange(r.project_start_request, false)) {
    settings_.agent_panel_visible = true;
    if (frame_hooks_.start_project_run) {
      frame_hooks_.start_project_run(active_project_.workspace);
    } else {
      missing_service("The project-start run is not part of this build yet (composer).");
    }
  }
  if (auto prompt = std::exchange(r.prompt_request, std::nullopt)) {
    settings_.agent_panel_visible = true;
    if (frame_hooks_.submit_prompt) {
      frame_hooks_.submit_prompt(*prompt);
    } else {
      // Until the composer's queue joins, the prompt waits in the composer.
      window_.composer_prompt = prompt->prompt;
    }
  }
}

void App::apply_centre_requests() {
  ShellRequests& r = requests_;
  // 6. Resume a mission.
  if (auto mission = std::exchange(r.resume_request, std::nullopt)) {
    show_agent_panel();
    if (active_project_.workspace) {
      if (frame_hooks_.resume_mission) {
        frame_hooks_.resume_mission(*active_project_.workspace, *mission);
      } else {
        missing_service("Resuming a mission is not part of this build yet (agent panel).");
      }
    }
  }
  // 7. The board's queued mission ids join with the mission board.
  // 8. Board and campaign actions.
  if (auto board = std::exchange(r.board_request, std::nullopt)) {
    switch (board->kind) {
      case BoardRequestKind::Compose:
        show_agent_panel();
        if (!window_.composer_prompt || text::trim(*window_.composer_prompt).empty()) {
          window_.composer_prompt = board->payload;
        }
        break;
      case BoardRequestKind::LaunchTest: {
        show_agent_panel();
        const std::string& id = board->payload;
        PromptRequest prompt{"Campaign `" + id +
                                 "` is ready for user review. Launch the project with the campaign changes so I can "
                                 "test it. Use the campaign integration branch/worktree if it exists, run the app "
                                 "with the normal project command, and tell me exactly what is running and what I "
                                 "should test. Do not merge to main yet.",
                             "Launch test \u2014 campaign `" + id + "`"};
        if (frame_hooks_.submit_prompt) {
          frame_hooks_.submit_prompt(prompt);
        } else {
          window_.composer_prompt = prompt.prompt;
        }
        break;
      }
      default:
        if (board->kind == BoardRequestKind::Launch || board->kind == BoardRequestKind::Ship) show_agent_panel();
        if (!active_project_.workspace) break;  // needs a project: dropped
        if (frame_hooks_.board_request) {
          frame_hooks_.board_request(*active_project_.workspace, *board);
        } else {
          missing_service("Campaign actions are not part of this build yet (mission board).");
        }
        break;
    }
  }
  // 9. Board focus and selection.
  if (auto show = std::exchange(r.board_show_request, std::nullopt)) {
    shell_.centre_view = CentreView::Board;
    shell_.sidebar_view = SidebarView::Missions;
    if (frame_hooks_.board_show) frame_hooks_.board_show(*show);
  }
  for (auto* slot : {&r.board_select_request, &r.board_select_request_2}) {
    if (auto id = std::exchange(*slot, std::nullopt)) {
      if (frame_hooks_.board_select) frame_hooks_.board_select(*id);
    }
  }
}

}  // namespace vessarin::app
